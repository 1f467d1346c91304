#pragma once
// One ALSA capture device and the recording taken from it by a background
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// ALSA's PCM handle (snd_pcm_t), declared here so that only the capture
// source includes ALSA.
struct _snd_pcm;

namespace vp::recorder {

// The sample layout of a recording: 16-bit signed interleaved samples.
struct CaptureFormat {
  unsigned rate_hz = 22050;
  // One channel unless set: the default device of a desktop is read as mono.
  unsigned channels = 1;
};

struct PcmCloser {
  void operator()(_snd_pcm* pcm) const noexcept;
};
using PcmPtr = std::unique_ptr<_snd_pcm, PcmCloser>;

// The capture device named in $VOCAPROOF_CAPTURE_DEVICE when set and not
// empty, else "default".
std::string CaptureDeviceName();

class AlsaCapture {
 public:
  // Opens device for capture; null when ALSA cannot open it.
  static std::unique_ptr<AlsaCapture> Open(const std::string& device);

  explicit AlsaCapture(PcmPtr pcm) : pcm_(std::move(pcm)) {}
  ~AlsaCapture();  // stops the capture
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  // Stops a running capture, forgets what was recorded and starts a new
  // recording of at most max_frames frames in format. False when the device
  // cannot be set up for format; nothing runs then.
  bool Start(CaptureFormat format, std::uint64_t max_frames);

  // Ends the capture and waits for its thread. What was recorded stays.
  void Stop();

  // Whether the capture thread is still taking frames (it ends by itself at
  // max_frames or on a device error it cannot recover from).
  bool running() const { return running_.load(std::memory_order_acquire); }
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  CaptureFormat format() const { return format_; }

  // Calls use with the samples recorded so far (interleaved), under the lock
  // that the capture thread appends under.
  void WithSamples(const std::function<void(std::span<const std::int16_t>)>& use) const;

 private:
  void Capture(const std::stop_token& stop, std::uint64_t max_frames);

  PcmPtr pcm_;  // used by the capture thread while it runs, else by the caller
  CaptureFormat format_;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;  // guarded by mutex_
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> running_{false};
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace vp::recorder
