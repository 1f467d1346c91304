#pragma once
// Helpers shared by the front-end tests: small waveform files written on the
// spot, and what a test's folder (a ScopedTestHome) holds.

#include <sndfile.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

// The names directly in the test's folder, hidden ones included.
inline std::set<std::string> Names(const ScopedTestHome& home) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.root())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes interleaved 16-bit samples as a file of the given format.
inline void WriteShorts(const std::string& path, int rate, int channels,
                        const std::vector<short>& interleaved,
                        int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  EXPECT_EQ(sf_writef_short(file, interleaved.data(), frames), frames);
  sf_close(file);
}

struct Wave {
  SF_INFO info{};
  std::vector<short> samples;  // interleaved
};

inline Wave ReadShorts(const std::string& path) {
  Wave wave;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wave.info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return wave;
  }
  wave.samples.resize(static_cast<std::size_t>(wave.info.frames) * wave.info.channels);
  sf_readf_short(file, wave.samples.data(), wave.info.frames);
  sf_close(file);
  return wave;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace vp::testing
