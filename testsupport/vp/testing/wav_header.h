#pragma once
// A 16-bit mono PCM WAV file made of a bare header and a sparse tail of zero
// bytes: it may claim any rate and length (a header lying about its data, a
// recording of hours) and costs nothing to write.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

// Writes the header, claiming data_bytes of samples at rate, followed by
// body_bytes of zeros (which may be fewer or more than claimed).
inline void WriteWavHeader(const std::string& path, std::uint32_t rate, std::uint32_t data_bytes,
                           std::uint64_t body_bytes) {
  std::string header;
  const auto le = [&header](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  header += "RIFF";
  le(36 + data_bytes, 4);
  header += "WAVEfmt ";
  le(16, 4);         // format chunk size
  le(1, 2);          // PCM
  le(1, 2);          // mono
  le(rate, 4);
  le(rate * 2, 4);   // bytes per second
  le(2, 2);          // bytes per frame
  le(16, 2);         // bits per sample
  header += "data";
  le(data_bytes, 4);
  WriteText(path, header);
  std::filesystem::resize_file(path, header.size() + body_bytes);
}

// A recording of zeros claiming and holding `seconds` at rate.
inline void WriteSparseWav(const std::string& path, std::uint32_t rate, double seconds) {
  const auto data_bytes = static_cast<std::uint32_t>(rate * seconds) * 2u;
  WriteWavHeader(path, rate, data_bytes, data_bytes);
}

}  // namespace vp::testing
