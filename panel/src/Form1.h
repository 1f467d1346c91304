#pragma once
// The starter panel's window: 86 buttons laid out as a tree, joined by 103
// connector lines, on a 742 x 578 pixel client area (11130 x 8670 twips).
//
//   QApplication app(argc, argv);
//   Form1 form;                      // the real desktop (DesktopServices)
//   form.show();
//   QTimer::singleShot(0, &form, &Form1::Form_Load);
//   return app.exec();
//
// Clicking a document or sample button opens program folder + its relative
// path (see StarterButtons) with the hourglass cursor showing meanwhile;
// "Support / Assistance" opens a mailto: URL; "Uninstall" asks, then
// unregisters the client library and forgets the first run; language names
// do nothing.
//
// Form_Load sets the background and, until the first-run marker reads
// exactly "OK", finishes the installation: it runs Commontoall/setupcommon,
// registers MaskedDemoDLL1/Voxbridge.so and stores the marker.

#include <QWidget>

#include <string>
#include <string_view>

#include "button_table.h"
#include "panel_services.h"

class QPaintEvent;

class Form1 : public QWidget {
 public:
  explicit Form1(vp::panel::PanelServices services = vp::panel::DesktopServices(), QWidget* parent = nullptr);
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;
  ~Form1() override = default;

  // Sets the background colour, then runs the first-run steps when the
  // marker says they are still to do: three pump steps, the common setup
  // program (waited for), three pump steps, registration of the client
  // library, one pump step, the marker "OK". Runs synchronously; the pump
  // steps keep the window alive meanwhile.
  void Form_Load();

  // Loads the library at LPath and calls its DllRegisterServer (blnRgst
  // true) or DllUnregisterServer (false). A library that cannot be loaded is
  // reported in a message box; a missing entry point is skipped silently.
  void WinRegSvr(const std::string& LPath, bool blnRgst);

  const std::string& programFolder() const { return m_services.program_folder; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateButtons();
  void Command_Click(const vp::panel::StarterButton& button);
  void OpenWithHourglass(const std::string& target);
  void Uninstall();
  std::string ClientLibraryPath() const;
  void PumpSteps(int count);

  vp::panel::PanelServices m_services;
};
