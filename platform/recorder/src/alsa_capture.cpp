#include "alsa_capture.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

namespace vp::recorder {
namespace {

// Frames asked of the device in one read.
constexpr snd_pcm_uframes_t kChunkFrames = 4096;
// How long the capture thread waits for data before it looks at the stop
// request again.
constexpr int kWaitMs = 100;
// Buffer latency asked of ALSA: half a second of audio.
constexpr unsigned kLatencyUs = 500000;

}  // namespace

void PcmCloser::operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }

std::string CaptureDeviceName() {
  const char* name = std::getenv("VOCAPROOF_CAPTURE_DEVICE");
  return name != nullptr && name[0] != '\0' ? std::string(name) : std::string("default");
}

std::unique_ptr<AlsaCapture> AlsaCapture::Open(const std::string& device) {
  snd_pcm_t* raw = nullptr;
  // Non-blocking, so that a device that delivers nothing cannot hold the
  // capture thread past a stop request.
  if (snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
  return std::make_unique<AlsaCapture>(PcmPtr(raw));
}

AlsaCapture::~AlsaCapture() { Stop(); }

bool AlsaCapture::Start(CaptureFormat format, std::uint64_t max_frames) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    samples_.clear();
    samples_.shrink_to_fit();
    frames_.store(0, std::memory_order_release);
  }
  snd_pcm_drop(pcm_.get());
  // S16_LE interleaved at the rate and channels asked for; ALSA may convert
  // and resample from what the hardware offers.
  if (snd_pcm_set_params(pcm_.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                         format.rate_hz, 1, kLatencyUs) < 0) {
    return false;
  }
  format_ = format;
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::jthread([this, max_frames](std::stop_token stop) { Capture(stop, max_frames); });
  } catch (const std::system_error&) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void AlsaCapture::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void AlsaCapture::WithSamples(const std::function<void(std::span<const std::int16_t>)>& use) const {
  std::lock_guard lock(mutex_);
  use(samples_);
}

void AlsaCapture::Capture(const std::stop_token& stop, std::uint64_t max_frames) {
  snd_pcm_t* pcm = pcm_.get();
  const unsigned channels = format_.channels;
  std::vector<std::int16_t> chunk(kChunkFrames * channels);
  std::uint64_t frames = 0;
  while (!stop.stop_requested() && frames < max_frames) {
    const auto wanted = static_cast<snd_pcm_uframes_t>(std::min<std::uint64_t>(kChunkFrames, max_frames - frames));
    snd_pcm_sframes_t got = snd_pcm_readi(pcm, chunk.data(), wanted);
    if (got == -EAGAIN) {
      const int ready = snd_pcm_wait(pcm, kWaitMs);
      // An overrun or a suspend shows up here as well as in the read.
      if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) break;
      continue;
    }
    if (got < 0) {
      // Overrun (-EPIPE), suspend (-ESTRPIPE) and interruption are recovered;
      // anything else (the device has gone) ends the recording with what it has.
      if (snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0) break;
      continue;
    }
    if (got == 0) continue;
    const auto count = static_cast<std::size_t>(got) * channels;
    try {
      std::lock_guard lock(mutex_);
      if (samples_.capacity() - samples_.size() < count) {
        // Grow by doubling, never beyond the whole recording.
        const std::size_t limit = static_cast<std::size_t>(max_frames) * channels;
        samples_.reserve(std::min(limit, std::max(samples_.size() + count, samples_.capacity() * 2)));
      }
      samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    } catch (const std::bad_alloc&) {
      break;  // out of memory: the recording ends with what it has
    }
    frames += static_cast<std::uint64_t>(got);
    frames_.store(frames, std::memory_order_release);
  }
  snd_pcm_drop(pcm);
  running_.store(false, std::memory_order_release);
}

}  // namespace vp::recorder
