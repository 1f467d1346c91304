// The calibration file: its parameters and its cohort as text.
#include <charconv>
#include <cmath>
#include <string_view>

#include "vp/calibration/calibrated_score.h"
#include "vp/platform/file_io.h"

namespace vp::calibration {
namespace {

using sphericity::kBlockCount;
using sphericity::kBlockWidth;

constexpr std::string_view kMagic = "vocaproof-calibration";
constexpr int kVersion = 1;
// A calibration file holds a few cohort lines of about 8 KB: far below this.
constexpr std::size_t kMaxFileBytes = 4 << 20;
// With kBlockWidth 15 this is 15 · 16 / 2 = 120, the diagonal included.
constexpr int kLowerTriangle = kBlockWidth * (kBlockWidth + 1) / 2;
// Three blocks of 1 frame count, 15 sums and 120 products make 3 · 136 = 408 numbers. EntryOf and
// CalibrationText must both walk them in this order.
constexpr int kNumbersPerEntry = kBlockCount * (1 + kBlockWidth + kLowerTriangle);

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  // A plain scan: a cohort line holds thousands of words, and a search for
  // either of two characters per word costs more than the numbers' parsing.
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  // The words are views into the caller's text, so they are valid only as long as it is. None of
  // them is ever empty.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && is_blank(line[at])) ++at;
    // Blanks at the end of a line stop here and add no word; a blank line gives an empty vector.
    if (at == line.size()) return words;
    std::size_t end = at;
    while (end < line.size() && !is_blank(line[end])) ++end;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

// The whole word must be the number: "1.5x" stops before the x and is refused, and so is "+1",
// since from_chars takes no plus sign. It does read "inf" and "nan", hence the check for a finite
// value.
std::optional<double> Number(std::string_view word) {
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void AppendNumber(std::string& text, double value) {
  char buffer[32];
  // The shortest text that reads back as the same double.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating null, so the end pointer bounds the text; on an error the range
  // is empty and nothing is appended.
  text.append(buffer, error == std::errc() ? end : buffer);
}

std::optional<CohortEntry> EntryOf(const std::vector<std::string_view>& words) {
  // The exact count, 2 + 408 = 410 words, is checked first, because next() below indexes without a
  // check of its own. The name is therefore a single word.
  if (words.size() != 2 + kNumbersPerEntry) return std::nullopt;
  CohortEntry entry;
  entry.name = std::string(words[1]);
  std::size_t at = 2;
  for (sphericity::BlockStatistics& block : entry.statistics.blocks) {
    const auto next = [&]() { return Number(words[at++]); };
    const std::optional<double> frames = next();
    if (!frames || *frames < 0) return std::nullopt;
    block.frames = *frames;
    for (double& sum : block.sum) {
      const std::optional<double> value = next();
      if (!value) return std::nullopt;
      sum = *value;
    }
    for (int i = 0; i < kBlockWidth; ++i) {
      for (int j = 0; j <= i; ++j) {
        const std::optional<double> value = next();
        if (!value) return std::nullopt;
        // Only the lower triangle is in the file, so each product is stored on both sides of the
        // diagonal: row 2, column 1 goes to 31 and to 17.
        block.sum_outer[i * kBlockWidth + j] = *value;
        block.sum_outer[j * kBlockWidth + i] = *value;
      }
    }
  }
  return entry;
}

// Returning nullopt_t lets the parser report and leave in one return statement.
std::nullopt_t Malformed(int line, const std::string& what, std::string* why) {
  if (why != nullptr) *why = "line " + std::to_string(line) + ": " + what;
  return std::nullopt;
}

}  // namespace

std::optional<Calibration> ParseCalibration(const std::string& text, std::string* why) {
  Calibration calibration;
  bool has_magic = false;
  bool has_offset = false;
  bool has_slope = false;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the text's size; at then passes the size and the loop
    // stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // Counted before comments and blank lines are skipped, so that messages give the line an
    // editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].front() == '#') continue;
    // The first line that is neither blank nor a comment must be the header. After it, items come
    // in any order, and a repeated offset or slope replaces the earlier one.
    if (!has_magic) {
      if (words.size() != 2 || words[0] != kMagic || words[1] != std::to_string(kVersion)) {
        return Malformed(number, "not a calibration file (\"" + std::string(kMagic) + " 1\" expected)", why);
      }
      has_magic = true;
    } else if (words[0] == "offset" || words[0] == "slope") {
      const std::optional<double> value = words.size() == 2 ? Number(words[1]) : std::nullopt;
      if (!value) return Malformed(number, std::string(words[0]) + " needs one finite number", why);
      (words[0] == "offset" ? calibration.offset : calibration.slope) = *value;
      (words[0] == "offset" ? has_offset : has_slope) = true;
    } else if (words[0] == "cohort") {
      std::optional<CohortEntry> entry = EntryOf(words);
      if (!entry) {
        return Malformed(number, "a cohort line holds a name and " + std::to_string(kNumbersPerEntry) +
                                     " finite numbers", why);
      }
      calibration.cohort.push_back(std::move(*entry));
    } else {
      return Malformed(number, "unknown item \"" + std::string(words[0]) + "\"", why);
    }
  }
  // An empty text also ends here, with line number 0.
  if (!has_magic || !has_offset || !has_slope) {
    return Malformed(number, "the file ends before the offset and the slope are given", why);
  }
  // Checked after the loop, as the slope may stand on any line; the message therefore names none.
  // A slope of 0 would give every voice the same score.
  if (!(calibration.slope < 0)) {
    if (why != nullptr) *why = "the slope must be negative (a nearer voice must score higher)";
    return std::nullopt;
  }
  return calibration;
}

std::optional<Calibration> ReadCalibration(const std::string& path, std::string* why) {
  const std::optional<std::string> text = ReadRegularFileAtMost(path, kMaxFileBytes);
  if (!text) {
    if (why != nullptr) *why = ErrnoMessage(path);
    return std::nullopt;
  }
  std::string problem;
  std::optional<Calibration> calibration = ParseCalibration(*text, &problem);
  if (!calibration && why != nullptr) *why = path + ": " + problem;
  return calibration;
}

// Writes what ParseCalibration reads, and each finite number comes back as the same double. The
// values are not checked here: a slope of 0 or more is written, but refused on reading.
std::string CalibrationText(const Calibration& calibration) {
  std::string text = std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  text += "# score = 100 / (1 + exp(-(offset + slope * normalised divergence)))\n";
  text += "offset ";
  AppendNumber(text, calibration.offset);
  text += "\nslope ";
  AppendNumber(text, calibration.slope);
  text += "\n";
  if (!calibration.cohort.empty()) {
    text += "# cohort NAME, then per block: frames, 15 sums, 120 sums of products (lower triangle, by rows)\n";
  }
  for (const CohortEntry& entry : calibration.cohort) {
    text += "cohort " + entry.name;
    for (const sphericity::BlockStatistics& block : entry.statistics.blocks) {
      text += ' ';
      AppendNumber(text, block.frames);
      for (const double sum : block.sum) {
        text += ' ';
        AppendNumber(text, sum);
      }
      for (int i = 0; i < kBlockWidth; ++i) {
        for (int j = 0; j <= i; ++j) {
          text += ' ';
          // The upper triangle is not written, so the products must be symmetric to survive the
          // round trip.
          AppendNumber(text, block.sum_outer[i * kBlockWidth + j]);
        }
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace vp::calibration
