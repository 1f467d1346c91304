#pragma once
// The enrolments and speakers of a trial list, and the calibrated scorer's
// cohort rules on it.
//
// The calibrated scorer normalises each trial against a cohort: the list's
// enrolments of speakers other than the claimed one and the tested one, as
// a store holds other users. Two enrolments are of one speaker when some test
// recording is a target trial of both; a test recording is of the speaker of
// the enrolments it is a target trial of. The tested speaker is left out
// because in a store of many users one entry of theirs would weigh nothing
// in the cohort's mean, while in a list of a few speakers it would weigh a
// quarter or more and make impostors look easy to refuse. An enrolment that
// holds the trial's test recording is never in its cohort. With fewer such
// enrolments than a cohort needs, the calibration's own entries are added.

#include <cstddef>
#include <string>
#include <vector>

#include "evaluation_kit.h"
#include "trial_list.h"
#include "vp/calibration/calibrated_score.h"

namespace vp::kit {

// The trials that share one enrolment (the same recordings in the same order).
struct EnrolmentGroup {
  std::vector<std::string> recordings;
  std::vector<std::size_t> trials;  // indexes into the trial list
  EnrolmentOutcome outcome;
  SphericityEnrolment speech;  // pooled speech statistics, for the calibrated scorer
  std::size_t speaker = 0;     // groups of one speaker share it
};

// The list's enrolments in order of first use, each a speaker of its own.
std::vector<EnrolmentGroup> GroupByEnrolment(const std::vector<TrialLine>& trials);

// Speakers of the groups: groups that share a target test recording are one
// speaker (joined transitively); the others stay a speaker each.
void JoinSpeakers(std::vector<EnrolmentGroup>& groups, const std::vector<TrialLine>& trials);

// The calibrated score (and the normalised divergence) of every trial whose
// enrolment and test have speech statistics, against the cohort of the
// list's other speakers; why not, for the others.
void ScoreCalibrated(const std::vector<EnrolmentGroup>& groups, const std::vector<TrialLine>& trials,
                     const calibration::Calibration& calibration, std::vector<TrialOutcome>& outcomes);

// The speech statistics of each speaker's enrolments, pooled, in speaker order.
std::vector<sphericity::RecordingStatistics> SpeakerStatistics(const std::vector<EnrolmentGroup>& groups);

}  // namespace vp::kit
