/*
 * Builds the starter window from the button table and the connector lines, and carries out what a
 * click asks for. The constructor creates the widgets; paintEvent draws the tree's lines on the
 * form itself, so the buttons lie over them. Form_Load is a separate step because it can wait for
 * the setup program, which needs a window that is already up. A click reaches Command_Click with
 * its table row, and opening, asking and notices then go through m_services, which the caller can
 * replace.
 */
#include "Form1.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <cassert>

#include "connector_lines.h"
#include "install_settings.h"
#include "program_folder.h"
#include "self_registration_call.h"
#include "shello.h"
#include "twips.h"

namespace {

using vp::panel::TwipsToPixels;

constexpr std::string_view kSetupProgram = "/Commontoall/setupcommon";
constexpr std::string_view kClientLibrary = "/MaskedDemoDLL1/Voxbridge.so";
constexpr std::string_view kUnableToLoad = "Unable to Load DLL. Kindly re-install this package";
constexpr std::string_view kUninstallQuestion = "Sure?";
constexpr std::string_view kMailto = "mailto:";

// The length is passed along because a string_view need not end in a zero byte.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The hourglass for the lifetime of the object.
class HourglassCursor {
 public:
  HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so a copy would pop one entry more than was pushed.
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;
};

}  // namespace

Form1::Form1(vp::panel::PanelServices services, QWidget* parent) : QWidget(parent), m_services(std::move(services)) {
  // Checks the member, because the parameter has already been moved from.
  assert(m_services.open && m_services.notice && m_services.ask_yes_no && m_services.pump_step &&
         "every panel service is given");
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(vp::panel::kFormCaption));
  setFixedSize(TwipsToPixels(vp::panel::kFormWidthTwips), TwipsToPixels(vp::panel::kFormHeightTwips));
  QStringList fallbacks;
  for (std::string_view family : vp::panel::kButtonFontFallbacks) fallbacks << ToQString(family);
  QFont::insertSubstitutions(ToQString(vp::panel::kButtonFontFamily), fallbacks);
  QFont font(ToQString(vp::panel::kButtonFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(vp::panel::kButtonFontPoints);
  setFont(font);
  // Comes after setFont, so button->font() in there already returns the form's font.
  CreateButtons();
}

void Form1::CreateButtons() {
  for (const vp::panel::StarterButton& entry : vp::panel::StarterButtons()) {
    auto* button = new QPushButton(ToQString(entry.caption), this);  // owned by the form
    button->setObjectName(QString::fromStdString(entry.name));
    // The form's 11130 twips make 742 pixels, so 15 twips are one pixel: "SDK Introduction" at
    // 840, 60 and 1815 x 375 in size lands at 56, 4 with 121 x 25.
    button->setGeometry(TwipsToPixels(entry.left_twips), TwipsToPixels(entry.top_twips),
                        TwipsToPixels(entry.width_twips), TwipsToPixels(entry.height_twips));
    // Qt shows child widgets together with their parent unless they were hidden explicitly.
    if (!entry.visible) button->hide();
    if (entry.bold) {
      QFont bold = button->font();
      bold.setBold(true);
      button->setFont(bold);
    }
    // The table outlives the form, so the button's row can be captured.
    connect(button, &QPushButton::clicked, this, [this, &entry] { Command_Click(entry); });
  }
}

void Form1::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  for (const vp::panel::LineSpec& line : vp::panel::ConnectorLines()) {
    painter.drawLine(TwipsToPixels(line.x1_twips), TwipsToPixels(line.y1_twips), TwipsToPixels(line.x2_twips),
                     TwipsToPixels(line.y2_twips));
  }
}

void Form1::Form_Load() {
  QPalette background = palette();
  background.setColor(QPalette::Window,
                      QColor(vp::panel::kBackgroundRed, vp::panel::kBackgroundGreen, vp::panel::kBackgroundBlue));
  setPalette(background);
  setAutoFillBackground(true);

  // The background is set at every start; the steps below run only while the marker is not "OK".
  if (vp::panel::FirstRunDone()) return;
  PumpSteps(3);
  vp::panel::ShellWait(vp::panel::KitPath(programFolder(), kSetupProgram), m_services.pump_step);
  PumpSteps(3);
  WinRegSvr(ClientLibraryPath(), true);
  PumpSteps(1);
  // Stored last, so a run cut short during the steps above repeats them at the next start.
  vp::panel::MarkFirstRunDone();
}

void Form1::WinRegSvr(const std::string& LPath, bool blnRgst) {
  if (vp::panel::CallSelfRegistration(LPath, blnRgst) == vp::panel::SelfRegistrationCall::kNotLoaded) {
    m_services.notice(this, ToQString(vp::panel::kProgramTitle), ToQString(kUnableToLoad));
  }
}

void Form1::Command_Click(const vp::panel::StarterButton& button) {
  switch (button.action) {
    case vp::panel::ButtonAction::kOpen:
      // One hourglass per target: between two targets the cursor goes back
      // to the default for a moment.
      for (const std::string& target : button.targets) OpenWithHourglass(vp::panel::KitPath(programFolder(), target));
      break;
    case vp::panel::ButtonAction::kMailSupport:
      // This is a URL, so it is not put below the program folder as the targets above are.
      OpenWithHourglass(std::string(kMailto) + vp::panel::SupportAddress());
      break;
    case vp::panel::ButtonAction::kUninstall:
      Uninstall();
      break;
    case vp::panel::ButtonAction::kNothing:
      break;
  }
}

void Form1::OpenWithHourglass(const std::string& target) {
  // Needs a name to live until the function ends; an unnamed temporary would put the cursor back
  // before open is called.
  const HourglassCursor hourglass;
  m_services.open(target);
}

void Form1::Uninstall() {
  if (!m_services.ask_yes_no(this, ToQString(vp::panel::kProgramTitle), ToQString(kUninstallQuestion))) return;
  WinRegSvr(ClientLibraryPath(), false);
  // With the marker gone, the next Form_Load runs the installation steps again.
  vp::panel::ForgetFirstRun();
}

std::string Form1::ClientLibraryPath() const { return vp::panel::KitPath(programFolder(), kClientLibrary); }

void Form1::PumpSteps(int count) {
  for (int i = 0; i < count; ++i) m_services.pump_step();
}
