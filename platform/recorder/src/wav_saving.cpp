#include "wav_saving.h"

#include <sndfile.h>

#include <memory>

#include "vp/platform/file_io.h"

namespace vp::recorder {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

bool SaveWav(const std::string& path, std::span<const std::int16_t> samples, CaptureFormat format) {
  const std::optional<std::string> target = ResolveWritableTarget(path);
  if (!target) return false;
  // A recording holds a voice: owner-only whatever the umask, and whatever
  // mode an earlier file at path had.
  std::optional<ReplacementFile> temp = ReplacementFile::Create(*target, kOwnerOnlyFileMode);
  if (!temp) return false;

  SF_INFO info{};
  info.samplerate = static_cast<int>(format.rate_hz);
  info.channels = static_cast<int>(format.channels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The descriptor stays owned by temp: libsndfile must not close it.
  SndfilePtr out(sf_open_fd(temp->fd(), SFM_WRITE, &info, SF_FALSE));
  if (!out) return false;
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(out.get(), samples.data(), count) != count) return false;
  // sf_close writes the final header sizes; its error means a lost write.
  if (sf_close(out.release()) != 0) return false;
  return temp->CommitDurably();  // a recording is a record
}

}  // namespace vp::recorder
