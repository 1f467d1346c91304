/*
 * Groups trials by enrolment, works out which groups belong to one speaker, and scores each trial
 * against enrolments of other speakers. Speaker numbers start as group indexes and are merged by
 * relabelling, so they end up unique per speaker but not consecutive. Scoring and pooling both
 * read these numbers and the groups' speech statistics, so joining and enrolment must come first.
 */
#include "evaluation_cohort.h"

#include <algorithm>
#include <map>

namespace vp::kit {

std::vector<EnrolmentGroup> GroupByEnrolment(const std::vector<TrialLine>& trials) {
  std::vector<EnrolmentGroup> groups;
  std::map<std::vector<std::string>, std::size_t> index;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    // emplace leaves an existing entry alone and returns it, so where gives the group number
    // either way. Enrolments A, B, A yield group A with trials 0 and 2, and group B with trial 1.
    const auto [where, added] = index.emplace(trials[i].enrolment, groups.size());
    if (added) groups.push_back({trials[i].enrolment, {}, {}, {}, groups.size()});
    groups[where->second].trials.push_back(i);
  }
  return groups;
}

void JoinSpeakers(std::vector<EnrolmentGroup>& groups, const std::vector<TrialLine>& trials) {
  std::map<std::string, std::size_t> first_group_of_target;
  for (EnrolmentGroup& group : groups) {
    for (const std::size_t i : group.trials) {
      if (!trials[i].target) continue;
      const auto [where, added] = first_group_of_target.emplace(trials[i].test, group.speaker);
      if (added) continue;
      // Copied because the loop below relabels this very group; comparing with group.speaker
      // directly would change the test halfway.
      const std::size_t from = group.speaker;
      const std::size_t to = where->second;
      if (from == to) continue;
      for (EnrolmentGroup& other : groups) other.speaker = other.speaker == from ? to : other.speaker;
      // The map needs the new label too. If group 1 records test y and then joins group 0 through
      // test x, a later group sharing y must be sent to 0, not to the abandoned 1.
      for (auto& [test, speaker] : first_group_of_target) speaker = speaker == from ? to : speaker;
    }
  }
}

void ScoreCalibrated(const std::vector<EnrolmentGroup>& groups, const std::vector<TrialLine>& trials,
                     const calibration::Calibration& calibration, std::vector<TrialOutcome>& outcomes) {
  // With speakers joined, groups sharing a target test carry one number, so it does not matter
  // which of them writes last.
  std::map<std::string, std::size_t> speaker_of_test;
  for (const EnrolmentGroup& group : groups) {
    for (const std::size_t i : group.trials) {
      if (trials[i].target) speaker_of_test[trials[i].test] = group.speaker;
    }
  }
  for (const EnrolmentGroup& group : groups) {
    for (const std::size_t i : group.trials) {
      TrialOutcome& o = outcomes[i];
      // When both sides lack statistics, the enrolment's reason is the one reported.
      const std::string& refused = !group.speech.statistics ? group.speech.refused : o.test_speech.refused;
      if (!group.speech.statistics || !o.test_speech.statistics) {
        o.calibrated.refused = refused;
        continue;
      }
      std::vector<sphericity::RecordingStatistics> others;
      for (const EnrolmentGroup& other : groups) {
        const bool holds_test =
            std::find(other.recordings.begin(), other.recordings.end(), trials[i].test) != other.recordings.end();
        const auto tested = speaker_of_test.find(trials[i].test);
        const bool of_tested_speaker = tested != speaker_of_test.end() && tested->second == other.speaker;
        // Chosen afresh for each trial, as the exclusions depend on both the claimed speaker and
        // the test recording.
        if (other.speaker != group.speaker && !of_tested_speaker && other.speech.statistics && !holds_test) {
          others.push_back(*other.speech.statistics);
        }
      }
      const auto cohort = calibration::SelectCohort(others, calibration);
      std::string why;
      o.normalised_divergence =
          calibration::NormalisedDivergence(*group.speech.statistics, *o.test_speech.statistics, cohort, &why);
      if (!o.normalised_divergence) {
        o.calibrated.refused = why.empty() ? "the calibrated scorer gave no reason" : why;
        continue;
      }
      o.calibrated.score = calibration::ScoreOfLogLikelihoodRatio(
          calibration::LogLikelihoodRatio(calibration, *o.normalised_divergence));
    }
  }
}

std::vector<sphericity::RecordingStatistics> SpeakerStatistics(const std::vector<EnrolmentGroup>& groups) {
  std::map<std::size_t, sphericity::RecordingStatistics> speakers;
  for (const EnrolmentGroup& group : groups) {
    // Speakers without any statistics get no entry, so the result can be shorter than the number
    // of speakers.
    if (group.speech.statistics) speakers[group.speaker] += *group.speech.statistics;
  }
  std::vector<sphericity::RecordingStatistics> pooled;
  for (const auto& [speaker, statistics] : speakers) pooled.push_back(statistics);
  return pooled;
}

}  // namespace vp::kit
