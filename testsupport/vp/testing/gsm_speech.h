#pragma once
// Real speech kept as raw GSM 6.10 (8 kHz mono, headerless, as Debian's
// asterisk-prompt-fr-armelle ships it) turned into a 16-bit WAV file that the
// kit reads. The test links libsndfile.

#include <sndfile.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vp::testing {

inline void WriteGsmAsWav(const std::string& gsm, const std::string& path) {
  SF_INFO in_info{};
  in_info.samplerate = 8000;
  in_info.channels = 1;
  in_info.format = SF_FORMAT_RAW | SF_FORMAT_GSM610;
  SNDFILE* in = sf_open(gsm.c_str(), SFM_READ, &in_info);
  ASSERT_NE(in, nullptr) << gsm << " (package asterisk-prompt-fr-armelle)";
  std::vector<short> samples(static_cast<std::size_t>(in_info.frames));
  samples.resize(static_cast<std::size_t>(sf_read_short(in, samples.data(), static_cast<sf_count_t>(samples.size()))));
  sf_close(in);
  SF_INFO out_info{};
  out_info.samplerate = 8000;
  out_info.channels = 1;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &out_info);
  ASSERT_NE(out, nullptr) << path;
  sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(out);
}

}  // namespace vp::testing
