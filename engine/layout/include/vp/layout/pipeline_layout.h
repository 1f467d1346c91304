#pragma once
// The feature rows of the enrolment and verification pipelines: what the
// front-end writes and what the model, the variance similarity and the
// trajectory similarity read.
//
// Every row holds three blocks of the same static values, written as
//
//   c1 ... c14 E | dc1 ... dc14 dE | ddc1 ... ddc14 ddE
//   <- static -->   <- deltas ---->   <- accelerations ->
//      14 + 1     +      15         +        15          = 45 values
//
// (E the log energy; see feature_file.h for the order inside a block). The
// scores compare the static block alone: the first 15 columns of a row and
// the first 15 variances of a model.

namespace vp {

inline constexpr int kPipelineCepstrumCount = 14;  // c1 ... c14
inline constexpr int kPipelineEnergyCount = 1;     // log energy
inline constexpr int kPipelineStaticWidth = 15;    // one block
inline constexpr int kPipelineBlockCount = 3;      // static, deltas, accelerations
inline constexpr int kPipelineRowWidth = 45;       // values per row, dimension of a model
inline constexpr int kPipelineComparedColumns = 15;

static_assert(kPipelineStaticWidth == kPipelineCepstrumCount + kPipelineEnergyCount,
              "a block holds the cepstra and the energy");
static_assert(kPipelineRowWidth == kPipelineBlockCount * kPipelineStaticWidth,
              "a row holds the static block, its deltas and its accelerations");
static_assert(kPipelineComparedColumns == kPipelineStaticWidth, "the scores compare the static block");

}  // namespace vp
