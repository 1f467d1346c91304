#pragma once
// A capture device without a sound card for tests that record: ALSA's file
// plugin reads canned speech through the real ALSA path, configured by a
// .asoundrc in the test's private home:
//
//   pcm.!default {
//     type file                 # capture reads the infile instead of the slave's data
//     slave.pcm null
//     file "/dev/null"          # where playback would go; required
//     infile "<home>/speech.raw"
//     format raw
//   }
//
// The infile's bytes are handed out as they are, in whatever format the
// recorder asked for (16-bit mono at 22050 Hz in these tests), so the tests
// write the speech in that layout. A conversion above the file plugin (a plug
// or rate plugin resampling from a fixed 8 kHz slave format) does not work:
// alsa-lib 1.2.8 then hands out scrambled infile data.
//
// The null slave does not keep time: the capture runs as fast as it can read.
// Past the end of the infile ALSA delivers frames it never wrote (stale buffer
// contents), so tests only look at frames within the source.

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

constexpr int kSourceRateHz = 8000;
// Real speech from the Debian package asterisk-core-sounds-en-wav (8 kHz,
// 16-bit, mono): "Congratulations, you have successfully installed ..." (30 s).
constexpr const char* kSpeechFile = "/usr/share/asterisk/sounds/en_US_f_Allison/demo-congrats.wav";

struct Wave {
  SF_INFO info{};
  std::vector<std::int16_t> samples;  // interleaved
};

// The whole WAV file at path; info.frames is 0 when it cannot be read.
inline Wave ReadWave(const std::string& path) {
  Wave wave;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wave.info);
  if (file == nullptr) return Wave{};
  wave.samples.resize(static_cast<std::size_t>(wave.info.frames * wave.info.channels));
  const sf_count_t got = sf_read_short(file, wave.samples.data(), static_cast<sf_count_t>(wave.samples.size()));
  sf_close(file);
  if (got != static_cast<sf_count_t>(wave.samples.size())) return Wave{};
  return wave;
}

// The speech at rate_hz (linear interpolation from 8 kHz), repeated `times`
// times back to back.
inline std::vector<std::int16_t> LoadSpeech(int rate_hz, int times) {
  const Wave speech = ReadWave(kSpeechFile);
  EXPECT_EQ(speech.info.samplerate, kSourceRateHz) << kSpeechFile << " (package asterisk-core-sounds-en-wav)";
  EXPECT_EQ(speech.info.channels, 1);
  const std::vector<std::int16_t>& in = speech.samples;
  std::vector<std::int16_t> once;
  for (std::size_t i = 0;; ++i) {
    const double at = double(i) * kSourceRateHz / rate_hz;
    const auto left = static_cast<std::size_t>(at);
    if (left + 1 >= in.size()) break;
    const double frac = at - double(left);
    once.push_back(static_cast<std::int16_t>(std::lround((1 - frac) * in[left] + frac * in[left + 1])));
  }
  std::vector<std::int16_t> source;
  for (int i = 0; i < times; ++i) source.insert(source.end(), once.begin(), once.end());
  return source;
}

// Makes ALSA's default capture device of this process hand out the bytes of
// `source`, as configured above.
inline void UseFileDevice(const ScopedTestHome& home, std::span<const std::int16_t> source) {
  const std::filesystem::path folder = home.Path("home");
  std::filesystem::create_directories(folder);
  const std::string raw = (folder / "speech.raw").string();
  WriteText(raw, std::string(reinterpret_cast<const char*>(source.data()), source.size_bytes()));
  WriteText((folder / ".asoundrc").string(),
                         "pcm.!default {\n"
                         "  type file\n"
                         "  slave.pcm null\n"
                         "  file \"/dev/null\"\n"
                         "  infile \"" + raw + "\"\n"
                         "  format raw\n"
                         "}\n");
  // ALSA reads ~/.asoundrc once per process and notices changes only to its
  // top-level files: a new HOME needs the cached configuration dropped. No
  // device may be open at this point.
  snd_config_update_free_global();
}

}  // namespace vp::testing
