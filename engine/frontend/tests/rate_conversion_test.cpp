#include "vp/frontend/rate_conversion.h"

#include <libresample.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The recorded speech fixtures, at the rates a kit meets.
const char* const kRecordings[] = {"speech_8000.wav", "speech_11025.flac", "speech_16000_24bit.wav",
                                   "speech_22050.wav", "speech_44100_stereo.wav"};
// Factors of the conversions to the working rate from those rates, and the
// benchmarks' conversion of 8 kHz speech up to 22050 Hz.
const double kFactors[] = {8005.0 / 8000.0,  8005.0 / 11025.0, 8005.0 / 16000.0,
                           8005.0 / 22050.0, 8005.0 / 44100.0, 22050.0 / 8000.0};

// The first channel of a fixture as libsndfile's floats.
std::vector<float> FirstChannel(const std::string& name) {
  const std::string path = std::string(VP_TEST_DATA_DIR) + "/frontend/" + name;
  SF_INFO info{};
  vp::SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file.get(), frames.data(), info.frames);
  std::vector<float> first;
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) {
    first.push_back(frames[i]);
  }
  return first;
}

// The whole signal through `converter`, in blocks as ConvertStream feeds it.
std::vector<float> Convert(void* converter, double factor, std::vector<float> in) {
  std::vector<float> out;
  std::vector<float> block(static_cast<std::size_t>(vp::OutputBlockFrames(factor)));
  std::size_t position = 0;
  while (position < in.size()) {
    const int n = static_cast<int>(std::min<std::size_t>(vp::kConversionBlockFrames, in.size() - position));
    const int last = position + static_cast<std::size_t>(n) == in.size() ? 1 : 0;
    int used = 0;
    const int produced = resample_process(converter, factor, in.data() + position, n, last, &used, block.data(),
                                          static_cast<int>(block.size()));
    if (produced < 0 || (used == 0 && produced == 0)) break;
    out.insert(out.end(), block.begin(), block.begin() + produced);
    position += static_cast<std::size_t>(used);
  }
  return out;
}

bool BitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Case {
  std::vector<float> input;
  double factor;
  std::vector<float> expected;  // through a converter opened for this conversion alone
};

// Every recording at every factor, with the output of a freshly opened converter.
std::vector<Case> FreshConversions() {
  std::vector<Case> cases;
  for (const char* name : kRecordings) {
    const std::vector<float> input = FirstChannel(name);
    EXPECT_FALSE(input.empty()) << name;
    for (const double factor : kFactors) {
      const vp::ResamplerPtr fresh(resample_open(1, factor, factor));
      EXPECT_TRUE(fresh) << factor;
      if (!fresh) continue;
      cases.push_back({input, factor, Convert(fresh.get(), factor, input)});
      EXPECT_GT(cases.back().expected.size(), 0u) << name << " " << factor;
    }
  }
  return cases;
}

TEST(NewConverter, ConvertsExactlyAsAFreshlyOpenedConverter) {
  for (const Case& c : FreshConversions()) {
    // The first request for a factor may design it; later ones duplicate the kept design.
    for (int request = 0; request < 3; ++request) {
      const vp::ResamplerPtr converter = vp::NewConverter(c.factor);
      ASSERT_TRUE(converter);
      EXPECT_TRUE(BitIdentical(Convert(converter.get(), c.factor, c.input), c.expected))
          << "factor " << c.factor << ", request " << request;
    }
  }
}

TEST(NewConverter, ThreadsAtOnceGetConvertersThatConvertExactlyAsFreshOnes) {
  const std::vector<Case> cases = FreshConversions();
  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&cases, &mismatches, t] {
        // Each thread starts at another recording and the same factor, so that
        // they ask for the same designs at the same time.
        const std::size_t start = static_cast<std::size_t>(t) * std::size(kFactors);
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const Case& c = cases[(start + i) % cases.size()];
          const vp::ResamplerPtr converter = vp::NewConverter(c.factor);
          if (!converter || !BitIdentical(Convert(converter.get(), c.factor, c.input), c.expected)) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      });
    }
  }
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
