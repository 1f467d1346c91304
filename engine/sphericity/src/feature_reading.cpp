// Statistics of a feature file in the engine's text form.
//
// The lines are read in large blocks and parsed where they lie (no copy per
// line or token, no locale; see feature_line.h).
#include "feature_reading.h"

#include "feature_line.h"
#include "file_key.h"
#include "row_accumulator.h"
#include "vp/model/line_reader.h"
#include "vp/platform/file_io.h"

namespace vp::sphericity {

// Turns a feature file into statistics in one pass, holding no more than a line's values outside
// the reader and the accumulators. ReadRows takes lines from LineReader, parses each into one
// reused array and passes it to a callback, which decides what reaches a RowAccumulator. The first
// bad line ends the pass and no partial statistics are returned. The assertion guards the parser's
// precondition: it may read kFeatureLineSlack bytes beyond either end of a line.
static_assert(LineReader::kSlackBytes >= kFeatureLineSlack);

// Returning std::nullopt_t lets one call serve as the return value of any optional-returning
// function. Either pointer may be null; an empty detail leaves the refusal's text without a
// leading colon.
std::nullopt_t Refuse(Refusal refusal, const std::string& detail, std::string* why, Refusal* reason) {
  if (why) *why = detail.empty() ? std::string(RefusalText(refusal)) : detail + ": " + RefusalText(refusal);
  if (reason) *reason = refusal;
  return std::nullopt;
}

namespace {

// Hands every row of file to add; true when every line was a row. Refused as
// ReadFeatureStatistics describes.
template <typename AddRow>
bool ReadRows(std::FILE* file, const std::string& name, std::string* why, Refusal* reason, AddRow add) {
  LineReader lines(file);
  std::array<double, kRowWidth> row{};
  std::string_view line;
  long long number = 0;
  while (lines.Next(line)) {
    // Counted before parsing, so messages number lines from 1. A blank line counts too, and is
    // refused as kWrongCount.
    ++number;
    switch (ParseFeatureLineWithSlack(line, row.data())) {
      case LineResult::kRow:
        add(row.data());
        break;
      case LineResult::kWrongCount:
        // The comma operator drops Refuse's nullopt and returns false, since this function yields
        // a bool.
        return Refuse(Refusal::kMalformed,
                      name + ", line " + std::to_string(number) + ": not " + std::to_string(kRowWidth) + " values",
                      why, reason),
               false;
      case LineResult::kNotANumber:
        return Refuse(Refusal::kMalformed, name + ", line " + std::to_string(number) + ": a value is not a number",
                      why, reason),
               false;
      case LineResult::kNotFinite:
        return Refuse(Refusal::kNotFinite, name + ", line " + std::to_string(number), why, reason), false;
    }
  }
  // Next also returns false when reading fails; without this check a file cut short would pass as
  // complete.
  if (lines.Failed()) return Refuse(Refusal::kUnreadable, name + ": read error or over-long line", why, reason), false;
  return true;
}

}  // namespace

std::optional<RecordingStatistics> ReadFeatureStream(std::FILE* file, const std::string& name, std::string* why,
                                                     Refusal* reason, double min_energy) {
  RowAccumulator accumulator;
  const bool read = ReadRows(file, name, why, reason, [&](const double* row) {
    // Values are finite here, so the default floor of -HUGE_VAL admits every row.
    if (row[kEnergyColumn] >= min_energy) accumulator.Add(row);
  });
  if (!read) return std::nullopt;
  // Too few rows, or none, is no refusal here; Score checks kMinimumFrames.
  return accumulator.Finish();
}

std::optional<RecordingStatistics> ReadFeatureStatistics(const std::string& feature_path, std::string* why,
                                                         Refusal* reason) {
  const auto opened = OpenForReading(feature_path);
  if (!opened) return Refuse(Refusal::kUnreadable, ErrnoMessage(feature_path), why, reason);
  return ReadFeatureStream(opened->file.get(), feature_path, why, reason);
}

std::optional<RecordingStatistics> ReadSpeechFeatureStatistics(const std::string& feature_path, std::string* why,
                                                               Refusal* reason, double range_db) {
  const auto opened = OpenForReading(feature_path);
  if (!opened) return Refuse(Refusal::kUnreadable, ErrnoMessage(feature_path), why, reason);
  // The floor depends on range_db alone, not on the file's own energies, so no earlier pass is
  // needed.
  return ReadFeatureStream(opened->file.get(), feature_path, why, reason, SpeechEnergyFloor(range_db));
}

}  // namespace vp::sphericity

namespace vp::sphericity {

std::optional<FeatureFileStatistics> ReadFeatureAndSpeechStatistics(const std::string& feature_path, std::string* why,
                                                                     Refusal* reason, double range_db) {
  const auto opened = OpenForReading(feature_path);
  if (!opened) return Refuse(Refusal::kUnreadable, ErrnoMessage(feature_path), why, reason);
  const double floor = SpeechEnergyFloor(range_db);
  RowAccumulator all;
  RowAccumulator speech;
  // Both accumulators fill from the same reading, so a malformed line refuses both results, even
  // if its energy would have kept it out of speech.
  const bool read = ReadRows(opened->file.get(), feature_path, why, reason, [&](const double* row) {
    all.Add(row);
    if (row[kEnergyColumn] >= floor) speech.Add(row);
  });
  if (!read) return std::nullopt;
  return FeatureFileStatistics{all.Finish(), speech.Finish()};
}

}  // namespace vp::sphericity
