// Startdesk: the kit's starter panel.

#include <QApplication>
#include <QTimer>

#include <exception>
#include <iostream>

#include "Form1.h"
#include "panel_services.h"
#include "vp/platform/message_pump.h"

int main(int argc, char** argv) try {
  QApplication app(argc, argv);
  // Components that wait (the client engine polling a named lock) keep the
  // window alive through the thread's pump step.
  const vp::PumpWork previous = vp::SetPumpStep(vp::panel::DesktopPumpStep);
  Form1 form;
  form.show();
  // The first-run steps run once the window is on screen.
  QTimer::singleShot(0, &form, &Form1::Form_Load);
  const int status = QApplication::exec();
  vp::SetPumpStep(previous);
  return status;
} catch (const std::exception& error) {
  std::cerr << "Startdesk: " << error.what() << '\n';
  return 1;
}
