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
// too few frames) is refused with a reason, never scored.

#include <array>
#include <cstddef>
#include <optional>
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

// The statistics of a feature file in the engine's text form (45 numbers per
// line). nullopt, why set, when it cannot be read or a line is not a feature
// line.
std::optional<RecordingStatistics> ReadFeatureStatistics(const std::string& feature_path, std::string* why);

// The statistics of a registered recording, given its model file: read from
// the cache file beside the model file when that cache still describes the
// recording's feature file, otherwise computed from the feature file and the
// cache rewritten (atomically; a cache that cannot be written costs only
// time). nullopt, why set, when the feature file cannot be read.
std::optional<RecordingStatistics> RegisteredRecordingStatistics(const std::string& model_path, std::string* why);

struct SphericityScore {
  double score = 0;                          // percent, in [0, 100]
  std::array<double, kBlockCount> ahs{};     // AHS_b, before the small-sample term
  double expectation = 0;                    // E
  double enrolment_frames = 0;
  double test_frames = 0;
};

// The score of test against enrolment. nullopt, why set (naming the side and
// the block), when a covariance is singular or a value is not finite.
std::optional<SphericityScore> Score(const RecordingStatistics& enrolment, const RecordingStatistics& test,
                                     std::string* why);

}  // namespace vp::sphericity
