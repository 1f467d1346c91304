// The panel's window: caption, size, every button's caption, place, size and
// font, the connector lines joining the buttons into one tree, and what the
// window looks like once loaded.

#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "Form1.h"
#include "connector_lines.h"
#include "panel_fixture.h"
#include "vp/settings/settings_store.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using vp::panel::testing::Button;
using vp::panel::testing::DesktopRecord;
using vp::panel::testing::FakeServices;
using vp::testing::ScopedTestHome;

// Not taken from twips.h, so a changed scale there does not shift the expected pixels here.
constexpr int kTwipsPerPixel = 15;

struct ExpectedButton {
  std::string name;
  std::string caption;
  // For SDK Introduction, 840, 60, 1815, 375 twips become 56, 4, 121, 25 pixels.
  int left, top, width, height;  // twips
  bool bold;
};

// The document and sample buttons.
const std::vector<ExpectedButton> kDocumentButtons = {
    {"Command3", "SDK Introduction", 840, 60, 1815, 375, true},
    {"Command2", "Requirements", 840, 480, 1815, 375, false},
    {"Command86", "Uninstall", 840, 960, 1815, 375, false},
    {"Command6", "DLL / OCX", 840, 1440, 1815, 375, false},
    {"Command10", "Applications", 840, 2040, 1815, 375, true},
    {"Command85", "Embedded Web Page", 1440, 2880, 2295, 315, false},
    {"Command11", "Desktop File Folders Security", 1440, 3240, 2295, 315, false},
    {"Command12", "Embedded C", 1440, 3600, 2295, 315, false},
    {"Command13", "Server-side ASP.Net (Linux)", 1440, 3960, 2295, 315, false},
    {"Command14", "Telephony TAPI", 1440, 4320, 2295, 315, false},
    {"Command15", "Voice Recording Applet RTP", 1440, 4680, 2295, 315, false},
    {"Command16", "Voice WinLogon GINA", 1440, 5040, 2295, 315, false},
    {"Command22", "VB Demo in World Languages", 660, 5520, 3375, 375, true},
    {"Command31", "Documentation", 4320, 1740, 3315, 315, false},
    {"Command8", "Redistribution", 4320, 2220, 3315, 315, false},
    {"Command9", "Samples", 4320, 2700, 3315, 315, true},
    {"Command17", "VB", 5820, 3300, 1515, 315, false},
    {"Command18", "VC++", 5820, 3720, 1515, 315, false},
    {"Command19", "Delphi", 5820, 4140, 1515, 315, false},
    {"Command20", ". Net", 5820, 4560, 1515, 315, false},
    {"Command21", "C++", 5820, 4980, 1515, 315, false},
    {"Command83", "Support / Assistance", 6900, 1260, 1875, 315, false},
    {"Command84", "10 Good Reasons", 9000, 300, 1755, 375, false},
    {"Command1", "Properties, Methods and Events", 7860, 2460, 2895, 315, true},
    {"Command32", "R.O.I", 7920, 3060, 2895, 315, false},
    {"Command81", "Case Studies", 7920, 3660, 2835, 315, false},
    {"Command82", "Other PDF Files", 7920, 4260, 2835, 315, false},
};

// The world-language grid, row by row: block, top, the language button and
// its caption, the "Client" and the "Server" button.
struct ExpectedRow {
  // Counted from 1, so it is lowered by one before it indexes the tables of left edges.
  int block;
  int top;
  std::string language;
  std::string caption;
  std::string client;
  std::string server;
};
// The names are listed because they follow no single rule: in the first row the Client button has
// the lower number (29 and 30), in the others the higher (36 and 35).
const std::vector<ExpectedRow> kGridRows = {
    {1, 6060, "Command23", "Arabic", "Command29", "Command30"},
    {1, 6480, "Command27", "Brazil", "Command36", "Command35"},
    {1, 6900, "Command26", "Bulgarian", "Command38", "Command37"},
    {1, 7320, "Command25", "China (S)", "Command40", "Command39"},
    {1, 7740, "Command24", "China (T)", "Command42", "Command41"},
    {1, 8160, "Command28", "Deutsch", "Command44", "Command43"},
    {2, 6060, "Command52", "Espanol", "Command46", "Command45"},
    {2, 6480, "Command48", "Francais", "Command54", "Command53"},
    {2, 6900, "Command49", "Hebrew", "Command56", "Command55"},
    {2, 7320, "Command50", "Italiano", "Command58", "Command57"},
    {2, 7740, "Command51", "Japanese", "Command60", "Command59"},
    {2, 8160, "Command47", "Korean", "Command62", "Command61"},
    {3, 6060, "Command70", "Netherlands", "Command64", "Command63"},
    {3, 6480, "Command66", "Norsk", "Command72", "Command71"},
    {3, 6900, "Command67", "Polski", "Command74", "Command73"},
    {3, 7320, "Command68", "Portuguese", "Command76", "Command75"},
    {3, 7740, "Command69", "Roman", "Command78", "Command77"},
    {3, 8160, "Command65", "Russian", "Command80", "Command79"},
};
// Left of the language, "Client" and "Server" buttons in blocks 1, 2, 3.
const int kLanguageLeft[] = {1620, 4920, 8220};
// Blocks repeat every 3300 twips. In block 1 the language button ends at 1620 + 975 = 2595, before
// Client at 2700, which ends at 3375, before Server at 3540.
const int kClientLeft[] = {2700, 6000, 9300};
const int kServerLeft[] = {3540, 6840, 10140};

// 27 document buttons and 18 rows of three give 27 + 54 = 81, the number of visible buttons the
// tests expect.
std::vector<ExpectedButton> AllExpectedButtons() {
  std::vector<ExpectedButton> buttons = kDocumentButtons;
  for (const ExpectedRow& row : kGridRows) {
    const int b = row.block - 1;
    buttons.push_back({row.language, row.caption, kLanguageLeft[b], row.top, 975, 315, false});
    buttons.push_back({row.client, "Client", kClientLeft[b], row.top, 675, 315, false});
    buttons.push_back({row.server, "Server", kServerLeft[b], row.top, 675, 315, false});
  }
  return buttons;
}

// Twips to pixels where the Part's numbers are all multiples of 15.
int Pixels(int twips) {
  // A value off the grid is reported with its number, and the test goes on with the quotient cut
  // to a whole pixel.
  EXPECT_EQ(twips % kTwipsPerPixel, 0) << twips;
  return twips / kTwipsPerPixel;
}

// form_ is declared last because its services refer to desktop_, so it is also destroyed first. It
// is neither shown nor loaded here.
class StartdeskLayoutTest : public ::testing::Test {
 protected:
  ScopedTestHome home_;
  DesktopRecord desktop_;
  Form1 form_{FakeServices(home_.Path("kit"), desktop_)};
};

TEST_F(StartdeskLayoutTest, FormHasItsCaptionAndAFixedClientArea) {
  EXPECT_EQ(form_.windowTitle().toStdString(), "Talvoren Voice Verification DLL Starter Kit [Windows and Linux]");
  // 11130 x 8670 twips.
  EXPECT_EQ(form_.size(), QSize(742, 578));
  // Equal limits keep the window from being resized.
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
}

TEST_F(StartdeskLayoutTest, EveryButtonHasItsCaptionPlaceSizeAndFont) {
  const std::vector<ExpectedButton> expected = AllExpectedButtons();
  // Guards the tables themselves: a row lost from them would otherwise leave a button unchecked.
  ASSERT_EQ(expected.size(), 81u);
  // The 81 expected buttons and the five spare ones.
  EXPECT_EQ(form_.findChildren<QPushButton*>().size(), 86);
  for (const ExpectedButton& want : expected) {
    SCOPED_TRACE(want.name);
    QPushButton* button = Button(form_, want.name);
    ASSERT_NE(button, nullptr);
    // isHidden() asks whether the button itself was hidden. isVisible() would be false for all of
    // them, because the form has not been shown.
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text().toStdString(), want.caption);
    EXPECT_EQ(button->geometry(),
              QRect(Pixels(want.left), Pixels(want.top), Pixels(want.width), Pixels(want.height)));
    EXPECT_EQ(button->font().bold(), want.bold);
    EXPECT_DOUBLE_EQ(button->font().pointSizeF(), 8.25);
    // This is the family asked for, which holds even where the system substitutes another font.
    EXPECT_EQ(button->font().family().toStdString(), "MS Sans Serif");
  }
}

TEST_F(StartdeskLayoutTest, FiveSpareButtonsCompleteTheNamesButStayHidden) {
  for (const char* name : {"Command4", "Command5", "Command7", "Command33", "Command34"}) {
    SCOPED_TRACE(name);
    QPushButton* button = Button(form_, name);
    ASSERT_NE(button, nullptr);
    // True only for a button hidden explicitly, so the unshown form does not make this pass by
    // itself.
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(button->text().isEmpty());
  }
}

// The buttons a user sees.
QList<QPushButton*> VisibleButtons(Form1& form) {
  QList<QPushButton*> visible;
  for (QPushButton* button : form.findChildren<QPushButton*>()) {
    if (!button->isHidden()) visible.push_back(button);
  }
  return visible;
}

TEST_F(StartdeskLayoutTest, EveryCaptionFitsItsButton) {
  for (QPushButton* button : VisibleButtons(form_)) {
    SCOPED_TRACE(button->objectName().toStdString());
    // The room the style leaves for the caption inside the button's frame.
    QStyleOptionButton option;
    // Gives the style the button's rectangle and state, from which the contents rectangle below is
    // worked out; the caption has to be added separately.
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // Measures with the font the system really supplies, so the result depends on the machine; the
    // failure message therefore names that font.
    const QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()), room.width())
        << QFontInfo(button->font()).family().toStdString();
    EXPECT_LE(metrics.height(), room.height());
  }
}

// Connectors: every line is horizontal or vertical, ends on a button's edge
// or on another line, never runs across a button, and together the lines
// join all 81 visible buttons into one tree.
struct Segment {
  // In pixels; either point may be the left or the upper one.
  QPoint a, b;
};

// Tests the bounding box, which equals the line itself only for horizontal and vertical segments.
// Both ends belong to the segment.
bool OnSegment(QPoint p, const Segment& s) {
  return std::min(s.a.x(), s.b.x()) <= p.x() && p.x() <= std::max(s.a.x(), s.b.x()) &&
         std::min(s.a.y(), s.b.y()) <= p.y() && p.y() <= std::max(s.a.y(), s.b.y());
}

// On the button's outline: inside the rectangle grown by one pixel but not
// inside it shrunk by one. QRect::right() is left + width - 1.
bool OnEdge(QPoint p, const QRect& r) {
  // A button at 56, 4 of 121 x 25 pixels covers x 56 to 176. At mid-height x = 176 and 177 count
  // as its right edge, 175 and 178 do not. The outer pixel is needed because 840 + 1815 = 2655
  // twips is pixel 177, one past right().
  const QRect outer = r.adjusted(-1, -1, 1, 1);
  const QRect inner = r.adjusted(1, 1, -1, -1);
  return outer.contains(p) && !inner.contains(p);
}

bool Crosses(const Segment& s, const QRect& r) {
  // Shrunk by two pixels, one more than in OnEdge, so a line that merely ends on the edge does not
  // count as crossing.
  const QRect inner = r.adjusted(2, 2, -2, -2);
  const QRect box = QRect(s.a, s.b).normalized();
  return box.intersects(inner);
}

// Disjoint sets: an item that is its own parent is the root of its set, and two items are
// connected when their roots are equal.
struct Joins {
  std::vector<int> parent;
  explicit Joins(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  // Points the items it passes straight at the root: with parents {1, 2, 2}, Find(0) returns 2 and
  // leaves {2, 2, 2}.
  int Find(int i) { return parent[i] == i ? i : parent[i] = Find(parent[i]); }
  // Joining two items of one set changes nothing, since the root is set to itself.
  void Join(int i, int j) { parent[Find(i)] = Find(j); }
};

TEST_F(StartdeskLayoutTest, ConnectorLinesJoinAllButtonsIntoOneTree) {
  std::vector<Segment> lines;
  for (const vp::panel::LineSpec& line : vp::panel::ConnectorLines()) {
    lines.push_back({QPoint(Pixels(line.x1_twips), Pixels(line.y1_twips)),
                     QPoint(Pixels(line.x2_twips), Pixels(line.y2_twips))});
  }
  ASSERT_EQ(lines.size(), 103u);
  // Names count from 1 and indices from 0.
  EXPECT_EQ(vp::panel::LineName(0), "Line1");
  EXPECT_EQ(vp::panel::LineName(102), "Line103");
  const QList<QPushButton*> buttons = VisibleButtons(form_);
  ASSERT_EQ(buttons.size(), 81);
  const int line_count = static_cast<int>(lines.size());
  // Lines take the numbers 0 to 102 and buttons 103 to 183, so one structure holds both kinds.
  Joins joins(line_count + static_cast<int>(buttons.size()));

  for (int i = 0; i < line_count; ++i) {
    const Segment& line = lines[i];
    SCOPED_TRACE(vp::panel::LineName(i));
    // OnSegment and Crosses work on bounding boxes and rely on this.
    EXPECT_TRUE(line.a.x() == line.b.x() || line.a.y() == line.b.y());
    EXPECT_NE(line.a, line.b);
    for (const QPoint end : {line.a, line.b}) {
      bool joined = false;
      for (int j = 0; j < line_count; ++j) {
        // Skips the line itself, on which its own end would always lie. The end may meet the other
        // line anywhere along it, so T-junctions count.
        if (j != i && OnSegment(end, lines[j])) {
          joins.Join(i, j);
          joined = true;
        }
      }
      for (int k = 0; k < buttons.size(); ++k) {
        if (OnEdge(end, buttons[k]->geometry())) {
          joins.Join(i, line_count + k);
          joined = true;
        }
      }
      // An end may touch several things and joins them all; touching none is the failure.
      EXPECT_TRUE(joined) << "loose end at " << end.x() << "," << end.y();
    }
    for (QPushButton* button : buttons) {
      // Also asked of the buttons the line ends on, which the margin in Crosses allows.
      EXPECT_FALSE(Crosses(line, button->geometry())) << "runs across " << button->objectName().toStdString();
    }
  }
  // Taken after all joins, because a later join can give the set a new root. Any line would serve
  // as the start if everything is connected.
  const int root = joins.Find(0);
  for (int k = 0; k < buttons.size(); ++k) {
    EXPECT_EQ(joins.Find(line_count + k), root) << buttons[k]->objectName().toStdString() << " is not connected";
  }
}

TEST_F(StartdeskLayoutTest, LoadedFormShowsTheBackgroundAndEveryLine) {
  // With the marker stored, Form_Load skips the first-run steps; the last two checks confirm that
  // no notice or pump step occurred.
  ASSERT_TRUE(vp::settings::SettingsStore("SonacheckSDKInstall").Write("DLLSetups", "Value", "OK"));
  form_.Form_Load();
  // Renders the form into an image without showing it on a screen.
  const QImage image = form_.grab().toImage();
  ASSERT_EQ(image.size(), QSize(742, 578));
  // A corner that no button or line covers.
  EXPECT_EQ(image.pixelColor(740, 4), QColor(255, 200, 1));
  // The last pixel of the image is 741, 577, so this one lies two pixels in from the left and
  // bottom borders.
  EXPECT_EQ(image.pixelColor(2, 575), QColor(255, 200, 1));
  for (std::size_t i = 0; i < vp::panel::ConnectorLines().size(); ++i) {
    const vp::panel::LineSpec& line = vp::panel::ConnectorLines()[i];
    SCOPED_TRACE(vp::panel::LineName(i));
    // The middle of the line, away from the ends where it meets a button or another line. The
    // coordinate that both ends share comes out unchanged.
    const int x = (Pixels(line.x1_twips) + Pixels(line.x2_twips)) / 2;
    const int y = (Pixels(line.y1_twips) + Pixels(line.y2_twips)) / 2;
    EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::black));
  }
  EXPECT_TRUE(desktop_.notices.empty());
  EXPECT_EQ(desktop_.pump_steps, 0);
}

}  // namespace
