#pragma once
// The kit's score parts and sphericity scorer, as vox's evaluation uses them.

#include "kit/src/score_parts.h"

namespace vox {

using vp::kit::KitScoreParts;
using vp::kit::ExplainKitScore;
using vp::kit::VarianceAgainstFirst;
using vp::kit::FeatureSeconds;
using vp::kit::ScorerResult;
using vp::kit::SphericityEnrolment;
using vp::kit::PoolSphericityEnrolment;
using vp::kit::ScoreSphericity;

using vp::kit::PoolSpeechStatistics;
using vp::kit::SpeechStatistics;

}  // namespace vox
