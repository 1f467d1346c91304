#pragma once
// The starter panel's form and its 86 buttons: caption, place and size in
// twips, font weight, and what a click does. One table, used by the form to
// build its widgets and dispatch clicks.

#include <string>
#include <string_view>
#include <vector>

namespace vp::panel {

inline constexpr std::string_view kFormCaption = "Talvoren Voice Verification DLL Starter Kit [Windows and Linux]";
// The program's title, shown on its message boxes.
inline constexpr std::string_view kProgramTitle = "Startdesk";
inline constexpr int kFormWidthTwips = 11130;
inline constexpr int kFormHeightTwips = 8670;
// The form's background, set when it loads.
inline constexpr int kBackgroundRed = 255;
inline constexpr int kBackgroundGreen = 200;
inline constexpr int kBackgroundBlue = 1;

inline constexpr int kButtonHeightTwips = 315;
inline constexpr int kTallButtonHeightTwips = 375;
// Buttons use 8.25-point MS Sans Serif; the section buttons in bold. Where
// that face is missing (as on most Linux systems) the first installed of
// kButtonFontFallbacks stands in, else the toolkit's sans-serif, at the same
// size. The fallbacks are narrow faces: the captions were fitted to MS Sans
// Serif, and in a wide face such as DejaVu Sans the longest ones are cut.
inline constexpr std::string_view kButtonFontFamily = "MS Sans Serif";
inline constexpr std::string_view kButtonFontFallbacks[] = {
    "Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial", "Helvetica", "Nimbus Sans",
    "DejaVu Sans Condensed"};
inline constexpr double kButtonFontPoints = 8.25;

enum class ButtonAction {
  kOpen,         // opens each of targets in turn, below the program folder
  kMailSupport,  // opens "mailto:" + the support address
  kUninstall,    // asks, unregisters the client library, forgets the first run
  kNothing,      // a language name: a label that looks like a button
};

struct StarterButton {
  std::string name;  // "Command1" ... "Command86"
  std::string caption;
  int left_twips = 0;
  int top_twips = 0;
  int width_twips = 0;
  int height_twips = kButtonHeightTwips;
  bool bold = false;
  ButtonAction action = ButtonAction::kNothing;
  // Paths relative to the program folder, each starting with "/"; a folder
  // ends with "/". Only for kOpen.
  std::vector<std::string> targets;
  // False for the form's five spare buttons, which have no caption, place or
  // action and are never shown.
  bool visible = true;
};

// All 86 buttons: the document and sample buttons, then the world-language
// grid block by block, row by row (language, "Client", "Server"), then the
// spare buttons Command4, Command5, Command7, Command33 and Command34.
const std::vector<StarterButton>& StarterButtons();

}  // namespace vp::panel
