/*
 * Turns compact constant tables into the one list of buttons that the form builds its widgets
 * from. Document rows are copied nearly as they stand, while the language grid is computed by
 * crossing three column blocks with six row heights, each crossing giving three buttons. Hidden
 * spare buttons close the list. The list is built at the first call of StarterButtons and shared
 * by later callers. Positions here and the coordinates in connector_lines.cpp are separate
 * literals, so moving a button means changing its lines there too.
 */
#include "button_table.h"

#include <array>
#include <string>

namespace vp::panel {
namespace {

// One button outside the grid. An empty target means there is nothing to open, as for the
// Uninstall and Support rows, whose action alone decides what a click does.
struct DocumentRow {
  int number;
  std::string_view caption;
  int left, top, width, height;
  bool bold;
  ButtonAction action;
  std::string_view target;
  std::string_view second_target;  // only Telephony opens two folders
};

constexpr int kTall = kTallButtonHeightTwips;
constexpr int kLow = kButtonHeightTwips;
constexpr auto kOpen = ButtonAction::kOpen;

// clang-format off
constexpr std::array<DocumentRow, 27> kDocumentRows = {{
  {3,  "SDK Introduction",               840,   60, 1815, kTall, true,  kOpen, "/SDK Introduction/Index.htm", {}},
  {2,  "Requirements",                   840,  480, 1815, kTall, false, kOpen, "/Requirements/Requirements.txt", {}},
  {86, "Uninstall",                      840,  960, 1815, kTall, false, ButtonAction::kUninstall, {}, {}},
  {6,  "DLL / OCX",                      840, 1440, 1815, kTall, false, kOpen, "/MaskedDemoDLL/readme.txt", {}},
  {10, "Applications",                   840, 2040, 1815, kTall, true,  kOpen, "/Samples (Applications)/readme.txt", {}},
  {85, "Embedded Web Page",             1440, 2880, 2295, kLow,  false, kOpen, "/Samples (Applications)/WebPage Embedded/", {}},
  {11, "Desktop File Folders Security", 1440, 3240, 2295, kLow,  false, kOpen, "/Samples (Applications)/Desktop Voice Verification/", {}},
  {12, "Embedded C",                    1440, 3600, 2295, kLow,  false, kOpen, "/Samples (Applications)/Embedded C MicroControllers/", {}},
  {13, "Server-side ASP.Net (Linux)",   1440, 3960, 2295, kLow,  false, kOpen, "/Samples (Applications)/Server-side ASP.Net/", {}},
  {14, "Telephony TAPI",                1440, 4320, 2295, kLow,  false, kOpen, "/Samples (Applications)/Telephony TAPI/",
                                                                               "/Samples (Applications)/Telephony VoIP SIP/"},
  {15, "Voice Recording Applet RTP",    1440, 4680, 2295, kLow,  false, kOpen, "/Samples (Applications)/Voice Recording Applet/", {}},
  {16, "Voice WinLogon GINA",           1440, 5040, 2295, kLow,  false, kOpen, "/Samples (Applications)/WinLogon Stub Voice Verification/", {}},
  {22, "VB Demo in World Languages",     660, 5520, 3375, kTall, true,  kOpen, "/World Languages Samples/readme.txt", {}},
  {31, "Documentation",                 4320, 1740, 3315, kLow,  false, kOpen, "/Help Documentation/help.htm", {}},
  {8,  "Redistribution",                4320, 2220, 3315, kLow,  false, kOpen, "/Redistribution/redistribution.txt", {}},
  {9,  "Samples",                       4320, 2700, 3315, kLow,  true,  kOpen, "/Programming Languages Samples/readme.txt", {}},
  {17, "VB",                            5820, 3300, 1515, kLow,  false, kOpen, "/Programming Languages Samples/VB/Winlogon.vbp", {}},
  {18, "VC++",                          5820, 3720, 1515, kLow,  false, kOpen, "/Programming Languages Samples/VC++/Mirtest.exe", {}},
  {19, "Delphi",                        5820, 4140, 1515, kLow,  false, kOpen, "/Programming Languages Samples/Delphi/Readme.txt", {}},
  {20, ". Net",                         5820, 4560, 1515, kLow,  false, kOpen,
       "/Programming Languages Samples/DotNet/WindowsApplication1/WindowsApplication1.sln", {}},
  {21, "C++",                           5820, 4980, 1515, kLow,  false, kOpen, "/Programming Languages Samples/C++/Readme.txt", {}},
  {83, "Support / Assistance",          6900, 1260, 1875, kLow,  false, ButtonAction::kMailSupport, {}, {}},
  {84, "10 Good Reasons",               9000,  300, 1755, kTall, false, kOpen, "/tenreasons/index.htm", {}},
  {1,  "Properties, Methods and Events", 7860, 2460, 2895, kLow, true,  kOpen, "/PME/Index.htm", {}},
  {32, "R.O.I",                         7920, 3060, 2895, kLow,  false, kOpen, "/ROI/plometroi.pdf", {}},
  {81, "Case Studies",                  7920, 3660, 2835, kLow,  false, kOpen, "/Case Studies/CaseStudy.pdf", {}},
  {82, "Other PDF Files",               7920, 4260, 2835, kLow,  false, kOpen, "/Promo/plometbro.pdf", {}},
}};
// clang-format on

// The world-language grid: three blocks of six rows. Each row is a language
// name, a "Client" and a "Server" button; the last two open the language's
// folder below the client and the server samples. Folder names are those on
// disk, which differ from some captions.
constexpr int kLanguageWidthTwips = 975;
// Client buttons end at 2700 + 675 = 3375 in the first block, which leaves 165 twips for the line
// to the Server button at 3540. The connector lines hold that 3375 as a number of their own, so a
// new width has to be carried over there.
constexpr int kClientServerWidthTwips = 675;
// The rows are 420 twips apart. With a button height of 315 the last one ends at 8160 + 315 =
// 8475, inside the form's 8670. The lines meet each row 150 below its top, for example at 6210 for
// the first.
constexpr std::array<int, 6> kRowTopsTwips = {6060, 6480, 6900, 7320, 7740, 8160};

struct BlockColumns {
  int language_left, client_left, server_left;
};
// Each block repeats the one before it 3300 twips further right. The last Server button ends at
// 10140 + 675 = 10815, still inside the form's width of 11130.
constexpr std::array<BlockColumns, 3> kBlockColumns = {{{1620, 2700, 3540}, {4920, 6000, 6840}, {8220, 9300, 10140}}};

// The numbers are written out because they follow no single rule: Arabic has Client 29 and Server
// 30, but Brazil has Client 36 and Server 35. Caption and folder are separate so that a caption
// can change without breaking the path.
struct LanguageRow {
  int language, client, server;  // button numbers
  std::string_view caption;
  std::string_view folder;
};

// clang-format off
constexpr std::array<std::array<LanguageRow, 6>, 3> kLanguageRows = {{
  {{{23, 29, 30, "Arabic", "Arabic"},
    {27, 36, 35, "Brazil", "Brazil"},
    {26, 38, 37, "Bulgarian", "Bulgarian"},
    {25, 40, 39, "China (S)", "Chinese Simplified"},
    {24, 42, 41, "China (T)", "Chinese Traditional"},
    {28, 44, 43, "Deutsch", "Deutsch"}}},
  {{{52, 46, 45, "Espanol", "Espanol"},
    {48, 54, 53, "Francais", "Francais"},
    {49, 56, 55, "Hebrew", "Hebrew"},
    {50, 58, 57, "Italiano", "Italiano"},
    {51, 60, 59, "Japanese", "Japanese"},
    {47, 62, 61, "Korean", "Korean"}}},
  {{{70, 64, 63, "Netherlands", "Netherlands"},
    {66, 72, 71, "Norsk", "Norsk"},
    {67, 74, 73, "Polski", "Polski"},
    {68, 76, 75, "Portuguese", "Potuguese"},
    {69, 78, 77, "Roman", "Romaneste"},
    {65, 80, 79, "Russian", "Russian"}}},
}};
// clang-format on

// The form numbers its buttons up to 86, but five numbers have no button in
// the tree: they exist, hidden, so that every name Command1 ... Command86 is
// there.
constexpr std::array<int, 5> kSpareButtons = {4, 5, 7, 33, 34};

// Both prefixes end with a slash, so a folder name can be appended directly.
constexpr std::string_view kClientSamples = "/World Languages Samples/ClientDLL/";
constexpr std::string_view kServerSamples = "/World Languages Samples/ServerDLL/";

std::string ButtonName(int number) { return "Command" + std::to_string(number); }

// Yields 27 document buttons, 3 x 6 x 3 = 54 grid buttons and 5 spare ones, 86 in all. The numbers
// in the tables must stay distinct, since each becomes an object name.
std::vector<StarterButton> BuildButtons() {
  std::vector<StarterButton> buttons;
  for (const DocumentRow& row : kDocumentRows) {
    // The values are matched to the fields of StarterButton by position, so a field added or moved
    // there must be followed here. The empty braces are the targets, filled in below.
    StarterButton button{ButtonName(row.number), std::string(row.caption), row.left, row.top, row.width, row.height,
                      row.bold, row.action, {}, true};
    if (!row.target.empty()) button.targets.emplace_back(row.target);
    // Added after the first target, because a click opens them in list order.
    if (!row.second_target.empty()) button.targets.emplace_back(row.second_target);
    buttons.push_back(std::move(button));
  }
  // The block index picks both the columns and the languages, so the two tables must list their
  // blocks in the same order.
  for (std::size_t block = 0; block < kLanguageRows.size(); ++block) {
    const BlockColumns& columns = kBlockColumns[block];
    for (std::size_t row = 0; row < kRowTopsTwips.size(); ++row) {
      const LanguageRow& language = kLanguageRows[block][row];
      const int top = kRowTopsTwips[row];
      // The closing slash marks a folder. "Roman" gives "Romaneste/", and its Client button then
      // opens "/World Languages Samples/ClientDLL/Romaneste/".
      const std::string folder = std::string(language.folder) + "/";
      // For block 1, row 2 this places "Hebrew" at 4920, 6900, and the two buttons below at 6000
      // and 6840 on the same height.
      buttons.push_back({ButtonName(language.language), std::string(language.caption), columns.language_left, top,
                         kLanguageWidthTwips, kButtonHeightTwips, false, ButtonAction::kNothing, {}, true});
      buttons.push_back({ButtonName(language.client), "Client", columns.client_left, top, kClientServerWidthTwips,
                         kButtonHeightTwips, false, ButtonAction::kOpen, {std::string(kClientSamples) + folder}, true});
      buttons.push_back({ButtonName(language.server), "Server", columns.server_left, top, kClientServerWidthTwips,
                         kButtonHeightTwips, false, ButtonAction::kOpen, {std::string(kServerSamples) + folder}, true});
    }
  }
  for (int number : kSpareButtons) {
    // The final false makes the form hide the button. The height is given as 0 because the field
    // would otherwise default to a normal button's height.
    buttons.push_back({ButtonName(number), {}, 0, 0, 0, 0, false, ButtonAction::kNothing, {}, false});
  }
  return buttons;
}

}  // namespace

// The form's click handlers keep references to single elements, so the list has to stay one shared
// object that is not changed after it is built. Returning it by value would leave those references
// dangling.
const std::vector<StarterButton>& StarterButtons() {
  static const std::vector<StarterButton> buttons = BuildButtons();
  return buttons;
}

}  // namespace vp::panel
