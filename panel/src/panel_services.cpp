/*
 * Binds the panel's replaceable functions to Qt dialogs, a detached xdg-open and a pump step that
 * serves Qt events before the component layer's posted work.
 */
#include "panel_services.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "program_folder.h"
#include "vp/platform/message_pump.h"

namespace vp::panel {

void XdgOpen(const std::string& target) {
  QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(target)});
}

void DesktopPumpStep() {
  // Handles the events already waiting and returns without blocking, so a caller can loop on the
  // step.
  QCoreApplication::processEvents();
  vp::RunPostedWork();
}

PanelServices DesktopServices() {
  PanelServices services;
  services.program_folder = ExecutableFolder();
  services.open = XdgOpen;
  services.notice = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
  };
  services.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Enter picks Yes as the default button; Escape picks No and so gives false.
    return box.exec() == QMessageBox::Yes;
  };
  services.pump_step = DesktopPumpStep;
  return services;
}

}  // namespace vp::panel
