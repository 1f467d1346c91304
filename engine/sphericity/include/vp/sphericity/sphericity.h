#pragma once
// A second similarity measure beside the kit's own score: the
// arithmetic-harmonic sphericity of two covariance matrices (Bimbot et al.,
// 1995), computed from the feature files the engine already writes.
//
// A feature line holds 45 values in three blocks of 15 (static with its
// energy term, deltas, accelerations). Per block b and side (enrolment: all of
// a user's registered recordings pooled; test: the tested recording), the
// maximum-likelihood covariance is built from the sufficient statistics
// (n, Σx, Σxxᵀ):
//
//   C = Σxxᵀ / n − μμᵀ                                        (15 × 15)
//   AHS_b = ln( tr(C_e C_t⁻¹) · tr(C_t C_e⁻¹) / 225 )
//
// minus its small-sample expectation for equal covariances
//
//   E = ln(m_e / (m_e − 16)) + ln(m_t / (m_t − 16)),  m = max(frames / 2.5, 32)
//
// (neighbouring frames overlap: the frame is 2.5 shifts long), and
//
//   score = 100 · exp(−mean over the blocks of (AHS_b − E)), clamped to [0, 100].
//
// A side whose covariance of some block is singular (silence, a constant,
// too few frames) is refused with a reason, never scored. Singular means:
//   - fewer than kBlockWidth + 1 frames (the covariance of n frames has rank
//     at most n - 1), or
//   - a component whose variance is at most kConstantVarianceRatio times its
//     mean square (its variance is then below the rounding error of the
//     formula above: the component is constant), or
//   - a correlation matrix D^-1/2 C D^-1/2 (D the diagonal of C) whose
//     Cholesky factorisation fails or whose reciprocal condition number
//     (LAPACK-style 1-norm estimate) is below kMinReciprocalCondition: some
//     component is, to working precision, a linear mix of the others.
//
//   RecordingStatistics enrolment;
//   for (const std::string& model : registered_models) {
//     auto one = RegisteredRecordingStatistics(model, &why);
//     if (!one) return Refuse(why);
//     enrolment += *one;
//   }
//   auto test = ReadFeatureStatistics(test_feature_file, &why);
//   auto score = test ? Score(enrolment, *test, &why) : std::nullopt;

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vp::sphericity {

inline constexpr int kBlockWidth = 15;
inline constexpr int kBlockCount = 3;
inline constexpr int kRowWidth = kBlockWidth * kBlockCount;
// Frames per independent observation: frame length over frame shift.
inline constexpr double kFramesPerObservation = 2.5;
// The fewest observations the small-sample term is computed with.
inline constexpr double kMinimumObservations = 32.0;
// The small-sample term's offset: block width + 1.
inline constexpr double kSmallSampleOffset = kBlockWidth + 1;
// Fewest frames a side needs: below block width + 1 the covariance is
// singular whatever the values.
inline constexpr int kMinimumFrames = kBlockWidth + 1;
// A variance at most this fraction of the component's mean square is taken
// for zero. Computed from the sums, a variance carries a rounding error of a
// few units of 2^-52 (2.2e-16) times the mean square; 1e-12 leaves a margin
// of over three orders of magnitude above that. Feature values have three
// decimals, so a component of speech varies by far more.
inline constexpr double kConstantVarianceRatio = 1e-12;
// Least reciprocal condition number of a side's correlation matrix. The
// traces below lose about log10(1 / rcond) digits of the sixteen a double
// holds: at 1e-8 they keep about eight. Four seconds of speech give above
// 1e-2 in every block.
inline constexpr double kMinReciprocalCondition = 1e-8;

static_assert(kBlockWidth * kBlockCount == 45, "a feature line holds 45 values");
static_assert(kMinimumObservations > kSmallSampleOffset, "the small-sample term needs m > block width + 1");

// Why a recording or a pair of recordings is not scored.
enum class Refusal {
  kUnreadable,    // the feature file cannot be opened or read
  kMalformed,     // a line is not a feature line (45 numbers)
  kNotFinite,     // a value, a sum or a covariance is not a finite number
  kTooFewFrames,  // fewer than kMinimumFrames frames
  kSingular,      // a constant component or a singular covariance
};

// A short description of each refusal ("the covariance is singular").
const char* RefusalText(Refusal refusal);

// Sufficient statistics of one block over a set of frames.
struct BlockStatistics {
  double frames = 0;                                            // n
  std::array<double, kBlockWidth> sum{};                        // Σx
  std::array<double, kBlockWidth * kBlockWidth> sum_outer{};    // Σxxᵀ, row-major
};

// The statistics of one recording or of several pooled.
struct RecordingStatistics {
  std::array<BlockStatistics, kBlockCount> blocks{};

  double frames() const { return blocks[0].frames; }
  // Pools other into this one (the statistics add).
  RecordingStatistics& operator+=(const RecordingStatistics& other);
};

// The statistics of rows of kRowWidth values each, stored row after row
// (rows.size() a multiple of kRowWidth; the rest is ignored). The sums are
// gathered about the first row and moved to the origin at the end, so that
// a large mean costs no precision beyond the final rounding of each sum.
RecordingStatistics StatisticsOfRows(std::span<const double> rows);

// The statistics of a feature file in the engine's text form (45 numbers per
// line, separated by spaces; "\n" or "\r\n" line ends). An empty file gives
// zero frames. nullopt, why (and reason) set, when it cannot be read
// (kUnreadable), a line does not hold exactly 45 numbers (kMalformed) or a
// value is not finite (kNotFinite).
std::optional<RecordingStatistics> ReadFeatureStatistics(const std::string& feature_path, std::string* why,
                                                         Refusal* reason = nullptr);

// The speech of a recording: the frames whose energy lies within range_db of
// the recording's loudest frame. The engine writes the energy term
// normalised so that the loudest frame holds 1 and a frame e nepers below it
// holds 1 - e (floored 50 dB down), so a frame is speech when its energy term
// is at least 1 - ln(10) * range_db / 10. Pauses and breath between words
// are far below the loudest vowels; gathered with the speech, their spectra
// (the room, the line) weigh on the covariance as much as the voice does.
inline constexpr int kEnergyColumn = kBlockWidth - 1;  // the static block's energy term
inline constexpr double kSpeechRangeDb = 30.0;
double SpeechEnergyFloor(double range_db = kSpeechRangeDb);

// The statistics of the speech frames of a feature file (see above); read
// and refused as ReadFeatureStatistics is. Fewer frames than the file holds:
// too few for a score when the recording is mostly silence.
std::optional<RecordingStatistics> ReadSpeechFeatureStatistics(const std::string& feature_path, std::string* why,
                                                               Refusal* reason = nullptr,
                                                               double range_db = kSpeechRangeDb);

// Both of the above from one reading of the file.
struct FeatureFileStatistics {
  RecordingStatistics all;     // every frame
  RecordingStatistics speech;  // the frames within range_db of the loudest
};
std::optional<FeatureFileStatistics> ReadFeatureAndSpeechStatistics(const std::string& feature_path, std::string* why,
                                                                     Refusal* reason = nullptr,
                                                                     double range_db = kSpeechRangeDb);

// The cache file of a registered recording's statistics: the model file's
// path without its extension, plus kCacheFileExtension. The feature file is
// the same base plus ".mfc" (FeaturePathOfModel).
inline constexpr const char* kCacheFileExtension = ".sph";
std::string StatisticsCachePath(const std::string& model_path);

// The statistics of a registered recording, given its model file: read from
// the cache file beside the model file when that cache still describes the
// recording's feature file, otherwise computed from the feature file and the
// cache rewritten (atomically; a cache that cannot be written costs only
// time). nullopt, why set, when the feature file cannot be read.
//
// The cache names the feature file's size, modification time (nanoseconds),
// inode and device; any difference, a wrong version, a wrong length or a
// checksum that does not match makes it stale and it is recomputed.
std::optional<RecordingStatistics> RegisteredRecordingStatistics(const std::string& model_path, std::string* why,
                                                                 Refusal* reason = nullptr);

struct SphericityScore {
  double score = 0;                          // percent, in [0, 100]
  std::array<double, kBlockCount> ahs{};     // AHS_b, before the small-sample term
  double expectation = 0;                    // E
  double enrolment_frames = 0;
  double test_frames = 0;
};

// The score of test against enrolment. nullopt, why (and reason) set,
// naming the side and the block, when a side has too few frames, a
// covariance is singular (see above) or a value is not finite.
std::optional<SphericityScore> Score(const RecordingStatistics& enrolment, const RecordingStatistics& test,
                                     std::string* why, Refusal* reason = nullptr);

}  // namespace vp::sphericity
