#pragma once
// What the recorder tests share besides the capture device without a sound
// card (vp/testing/file_capture_device.h): waiting for a capture to reach a
// state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "vp/recorder/command_recorder.h"
#include "vp/testing/file_capture_device.h"

namespace vp::recorder::testing {

using vp::testing::kSourceRateHz;
using vp::testing::kSpeechFile;
using vp::testing::LoadSpeech;
using vp::testing::ReadWave;
using vp::testing::UseFileDevice;
using vp::testing::Wave;

// Sends "status <alias> <item>" until done(reply) holds; false after a
// deadline that only guards against a hang.
inline bool WaitForStatus(CommandRecorder& recorder, const std::string& alias, const std::string& item,
                          const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string reply;
  while (std::chrono::steady_clock::now() < deadline) {
    if (recorder.Send("status " + alias + " " + item, reply) != 0) return false;
    if (done(reply)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline bool WaitUntilStopped(CommandRecorder& recorder, const std::string& alias) {
  return WaitForStatus(recorder, alias, "mode", [](const std::string& mode) { return mode == "stopped"; });
}

inline bool WaitUntilPositionMs(CommandRecorder& recorder, const std::string& alias, std::uint64_t ms) {
  return WaitForStatus(recorder, alias, "position",
                       [ms](const std::string& position) { return std::stoull(position) >= ms; });
}

inline std::uint32_t Code(RecorderCode code) { return static_cast<std::uint32_t>(code); }

}  // namespace vp::recorder::testing
