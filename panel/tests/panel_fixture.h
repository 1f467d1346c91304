#pragma once
// A starter panel on fake desktop services: what it opens, shows and asks is
// recorded, the answer to its question is set by the test, and its pump
// steps are counted.

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Form1.h"
#include "panel_services.h"

namespace vp::panel::testing {

struct Message {
  QString title;
  QString text;
  bool operator==(const Message&) const = default;
};

struct DesktopRecord {
  std::vector<std::string> opened;
  // Whether the hourglass showed while each target was opened.
  std::vector<bool> hourglass_while_opening;
  std::vector<Message> notices;
  std::vector<Message> questions;
  bool answer_yes = false;
  int pump_steps = 0;
  std::function<void()> on_pump_step;  // runs inside each pump step when set
};

inline PanelServices FakeServices(std::string program_folder, DesktopRecord& record) {
  PanelServices services;
  services.program_folder = std::move(program_folder);
  services.open = [&record](const std::string& target) {
    record.opened.push_back(target);
    const QCursor* cursor = QApplication::overrideCursor();
    record.hourglass_while_opening.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
  };
  services.notice = [&record](QWidget*, const QString& title, const QString& text) {
    record.notices.push_back({title, text});
  };
  services.ask_yes_no = [&record](QWidget*, const QString& title, const QString& text) {
    record.questions.push_back({title, text});
    return record.answer_yes;
  };
  services.pump_step = [&record] {
    ++record.pump_steps;
    if (record.on_pump_step) record.on_pump_step();
  };
  return services;
}

inline QPushButton* Button(Form1& form, const std::string& name) {
  return form.findChild<QPushButton*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}

}  // namespace vp::panel::testing
