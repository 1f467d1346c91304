// Statistics of a feature file in the engine's text form.
//
// The numbers are parsed with std::from_chars straight from the line buffer
// (no copy per line or token, no locale); a line of 45 values costs about as
// much as its parse.
#include "feature_reading.h"

#include <charconv>
#include <cmath>

#include "file_key.h"
#include "row_accumulator.h"
#include "vp/model/line_reader.h"
#include "vp/platform/file_io.h"

namespace vp::sphericity {
namespace {

enum class LineResult { kRow, kWrongCount, kNotANumber, kNotFinite };

// Parses exactly kRowWidth numbers separated by runs of spaces into row.
LineResult ParseLine(std::string_view line, double* row) {
  const char* at = line.data();
  const char* const end = at + line.size();
  int count = 0;
  for (;;) {
    while (at != end && *at == ' ') ++at;
    if (at == end) break;
    if (count == kRowWidth) return LineResult::kWrongCount;
    const auto [next, error] = std::from_chars(at, end, row[count]);
    // A number ends at a space or at the end of the line ("1.5x" is no number).
    if (error != std::errc() || (next != end && *next != ' ')) return LineResult::kNotANumber;
    at = next;
    ++count;
  }
  if (count != kRowWidth) return LineResult::kWrongCount;
  for (int k = 0; k < kRowWidth; ++k) {
    if (!std::isfinite(row[k])) return LineResult::kNotFinite;
  }
  return LineResult::kRow;
}

}  // namespace

std::nullopt_t Refuse(Refusal refusal, const std::string& detail, std::string* why, Refusal* reason) {
  if (why) *why = detail.empty() ? std::string(RefusalText(refusal)) : detail + ": " + RefusalText(refusal);
  if (reason) *reason = refusal;
  return std::nullopt;
}

std::optional<RecordingStatistics> ReadFeatureStream(std::FILE* file, const std::string& name, std::string* why,
                                                     Refusal* reason) {
  LineReader lines(file);
  RowAccumulator accumulator;
  std::array<double, kRowWidth> row{};
  std::string_view line;
  long long number = 0;
  while (lines.Next(line)) {
    ++number;
    switch (ParseLine(line, row.data())) {
      case LineResult::kRow:
        accumulator.Add(row.data());
        break;
      case LineResult::kWrongCount:
        return Refuse(Refusal::kMalformed,
                      name + ", line " + std::to_string(number) + ": not " + std::to_string(kRowWidth) + " values",
                      why, reason);
      case LineResult::kNotANumber:
        return Refuse(Refusal::kMalformed, name + ", line " + std::to_string(number) + ": a value is not a number",
                      why, reason);
      case LineResult::kNotFinite:
        return Refuse(Refusal::kNotFinite, name + ", line " + std::to_string(number), why, reason);
    }
  }
  if (lines.Failed()) return Refuse(Refusal::kUnreadable, name + ": read error or over-long line", why, reason);
  return accumulator.Finish();
}

std::optional<RecordingStatistics> ReadFeatureStatistics(const std::string& feature_path, std::string* why,
                                                         Refusal* reason) {
  const auto opened = OpenForReading(feature_path);
  if (!opened) return Refuse(Refusal::kUnreadable, ErrnoMessage(feature_path), why, reason);
  return ReadFeatureStream(opened->file.get(), feature_path, why, reason);
}

}  // namespace vp::sphericity
