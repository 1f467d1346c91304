#include "connector_lines.h"

#include <array>

namespace vp::panel {
namespace {

// Where the lines run (twips). A horizontal line meets a button at its
// middle: 180 below the top of a 375-high button, 150 below the top of a
// 315-high one.
constexpr int kTrunkX = 450;            // left of the top-level buttons (left 840, 660)
constexpr int kLeftColumnRight = 2655;  // right edge of the left column (840 + 1815)
constexpr int kMiddleSpineX = 3900;     // DLL / OCX -> Documentation, Redistribution, Samples
constexpr int kSamplesSpineX = 4950;    // Samples -> the five programming languages
constexpr int kDocumentationSpineX = 7740;  // Documentation -> PME, R.O.I, Case Studies, Other PDF Files
constexpr int kApplicationsSpineX = 1140;   // Applications -> the seven sample applications
constexpr int kTopRailY = 240;              // SDK Introduction -> Support, 10 Good Reasons
constexpr int kGridRailY = 5985;            // between VB Demo in World Languages and the grid
constexpr std::array<int, 6> kGridRowMiddles = {6210, 6630, 7050, 7470, 7890, 8310};
// Per block: the block's spine, the language button's left and right, the
// "Client" button's left and right, the "Server" button's left.
struct GridBlock {
  int spine, language_left, language_right, client_left, client_right, server_left;
};
constexpr std::array<GridBlock, 3> kGridBlocks = {{{1470, 1620, 2595, 2700, 3375, 3540},
                                                   {4770, 4920, 5895, 6000, 6675, 6840},
                                                   {8070, 8220, 9195, 9300, 9975, 10140}}};

constexpr std::array<LineSpec, kConnectorLineCount> BuildLines() {
  std::array<LineSpec, kConnectorLineCount> lines{};
  std::size_t n = 0;
  auto add = [&](int x1, int y1, int x2, int y2) { lines[n++] = {x1, y1, x2, y2}; };

  // The trunk, drawn from branch to branch, and its branches to SDK
  // Introduction, Requirements, Uninstall, DLL / OCX, Applications and VB
  // Demo in World Languages.
  constexpr std::array<int, 6> trunk_branches = {240, 660, 1140, 1620, 2220, 5700};
  for (std::size_t i = 0; i + 1 < trunk_branches.size(); ++i) {
    add(kTrunkX, trunk_branches[i], kTrunkX, trunk_branches[i + 1]);
  }
  for (std::size_t i = 0; i + 1 < trunk_branches.size(); ++i) add(kTrunkX, trunk_branches[i], 840, trunk_branches[i]);
  add(kTrunkX, 5700, 660, 5700);

  // SDK Introduction -> Support / Assistance (top 1260) and 10 Good Reasons
  // (left 9000, middle 480), along a rail above the middle column.
  add(kLeftColumnRight, kTopRailY, 8700, kTopRailY);
  add(7830, kTopRailY, 7830, 1260);
  add(8700, kTopRailY, 8700, 480);
  add(8700, 480, 9000, 480);

  // DLL / OCX (middle 1620) -> Documentation, Redistribution, Samples.
  add(kLeftColumnRight, 1620, kMiddleSpineX, 1620);
  add(kMiddleSpineX, 1620, kMiddleSpineX, 2850);
  for (int middle : {1890, 2370, 2850}) add(kMiddleSpineX, middle, 4320, middle);

  // Samples (bottom 3015) -> VB, VC++, Delphi, . Net, C++; the spine drawn
  // from branch to branch.
  constexpr std::array<int, 6> samples_spine = {3015, 3450, 3870, 4290, 4710, 5130};
  for (std::size_t i = 0; i + 1 < samples_spine.size(); ++i) {
    add(kSamplesSpineX, samples_spine[i], kSamplesSpineX, samples_spine[i + 1]);
  }
  for (std::size_t i = 1; i < samples_spine.size(); ++i) add(kSamplesSpineX, samples_spine[i], 5820, samples_spine[i]);

  // Documentation (right 7635, middle 1890) -> Properties, Methods and
  // Events (left 7860), R.O.I, Case Studies, Other PDF Files (left 7920).
  add(7635, 1890, kDocumentationSpineX, 1890);
  add(kDocumentationSpineX, 1890, kDocumentationSpineX, 4410);
  add(kDocumentationSpineX, 2610, 7860, 2610);
  for (int middle : {3210, 3810, 4410}) add(kDocumentationSpineX, middle, 7920, middle);

  // Applications (bottom 2415) -> the seven sample applications (left 1440).
  add(kApplicationsSpineX, 2415, kApplicationsSpineX, 5190);
  for (int middle = 3030; middle <= 5190; middle += 360) add(kApplicationsSpineX, middle, 1440, middle);

  // VB Demo in World Languages (bottom 5895) -> a rail over the grid -> one
  // spine per block -> each language -> its "Client" -> its "Server".
  add(2340, 5895, 2340, kGridRailY);
  add(kGridBlocks.front().spine, kGridRailY, kGridBlocks.back().spine, kGridRailY);
  for (const GridBlock& block : kGridBlocks) add(block.spine, kGridRailY, block.spine, kGridRowMiddles.back());
  for (const GridBlock& block : kGridBlocks) {
    for (int middle : kGridRowMiddles) add(block.spine, middle, block.language_left, middle);
  }
  for (const GridBlock& block : kGridBlocks) {
    for (int middle : kGridRowMiddles) add(block.language_right, middle, block.client_left, middle);
  }
  for (const GridBlock& block : kGridBlocks) {
    for (int middle : kGridRowMiddles) add(block.client_right, middle, block.server_left, middle);
  }

  if (n != lines.size()) throw "every connector line is drawn once";  // fails the constant evaluation
  return lines;
}

constexpr std::array<LineSpec, kConnectorLineCount> kLines = BuildLines();

}  // namespace

std::span<const LineSpec, kConnectorLineCount> ConnectorLines() { return kLines; }

std::string LineName(std::size_t index) { return "Line" + std::to_string(index + 1); }

}  // namespace vp::panel
