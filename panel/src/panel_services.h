#pragma once
// What the starter panel needs from the desktop, as replaceable functions,
// so that tests can run the panel without dialogs, without xdg-open and on a
// program folder of their own.

#include <functional>
#include <string>

class QString;
class QWidget;

namespace vp::panel {

struct PanelServices {
  // The folder the kit's relative paths are appended to.
  std::string program_folder;
  // Opens a file, a folder or a URL with the desktop's default handler. The
  // outcome is not examined: a missing target changes nothing visible.
  std::function<void(const std::string& target)> open;
  // A message box with an OK button, modal to parent.
  std::function<void(QWidget* parent, const QString& title, const QString& text)> notice;
  // A Yes/No message box, modal to parent; true for Yes.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_yes_no;
  // One message-pump step: handles waiting window events and the component
  // layer's posted work.
  std::function<void()> pump_step;
};

// The real desktop: the executable's folder, xdg-open, QMessageBox and
// DesktopPumpStep.
PanelServices DesktopServices();

// Runs `xdg-open target` detached, as an argument vector without a shell.
void XdgOpen(const std::string& target);

// QCoreApplication::processEvents() followed by the component layer's posted
// work (vp::RunPostedWork).
void DesktopPumpStep();

}  // namespace vp::panel
