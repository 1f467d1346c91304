#pragma once
// FeatureConfig: the settings of one feature extraction, handed to
// FeatureExtractor::Configure. A plain record passed by value. The defaults
// below are the values the enrolment and verification pipelines use, except
// waveFile and featureFile, which name the files of each call.

#include <string>

#include "vp/layout/pipeline_layout.h"

struct FeatureConfig {
  std::string windowName = "hamming";  // "rectangle", "hamming" or "hanning"
  int preEmphasisOn = 1;
  double preEmphasis = 0.97;      // pre-emphasis coefficient k
  int lifterOn = 1;
  double lifter = 22.0;           // lifter parameter L
  double frameShiftMs = 10.0;
  double frameLengthMs = 25.0;
  double sampleRate = 8000.0;     // Hz; all frame and filter arithmetic uses this rate
  int channelCount = 1;           // replaced by the file's own when it is opened
  int readFlags = 0;              // stored, not used
  int spare = 0;                  // stored, not used
  int meanSubtractionOn = 1;      // cepstral mean subtraction
  int outputFormat = 0;           // 0 text feature file, 1 binary
  int deltaWindow = 2;            // half-width M of the regression window
  int filterCount = 22;           // mel filters F
  double melSpacing = 0.0;        // mel between filter edges; 0 = F filters over 0 ... Nyquist
  std::string waveFile;           // input waveform (converted to 8005 Hz in place)
  std::string featureFile;        // output feature file
  int energyOn = 1;               // log-energy component
  int filterbankOn = 0;           // log-filterbank component
  int filterbankCount = 0;
  int cepstrumOn = 1;
  int cepstrumCount = vp::kPipelineCepstrumCount;  // cepstral coefficients K (c1 ... cK)
  int deltasOn = 1;
  int accelerationsOn = 1;
  int dcRemovalOn = 1;            // subtract each frame's mean
  int energyNormaliseOn = 1;
  int warpOn = 0;                 // frequency warping of the spectrum
  double warpFactor = 1.0;        // warping factor alpha; 1.0 = none
  int warpBypass = 0;             // non-zero skips warping even when warpOn is 1
};
