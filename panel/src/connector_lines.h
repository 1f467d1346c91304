#pragma once
// The 103 straight lines Line1 ... Line103 that draw the panel's tree: from
// a trunk on the left to the top-level buttons, and from each section button
// down to its children. Coordinates in twips on the form; every line is
// horizontal or vertical and ends on a button's edge or on another line.

#include <span>
#include <string>

namespace vp::panel {

struct LineSpec {
  int x1_twips, y1_twips, x2_twips, y2_twips;
};

inline constexpr std::size_t kConnectorLineCount = 103;

// Line1 is element 0.
std::span<const LineSpec, kConnectorLineCount> ConnectorLines();

// "Line1" for index 0.
std::string LineName(std::size_t index);

}  // namespace vp::panel
