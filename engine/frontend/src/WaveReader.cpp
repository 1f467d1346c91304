#include "vp/frontend/WaveReader.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vp/frontend/rate_conversion.h"
#include "vp/platform/file_io.h"

namespace {
// Frames fetched per file access when handing out frames.
constexpr int kReadAheadFrames = 8192;
constexpr int kSampleBytes = 2;
// A 16-bit sample s stands for s / 32768 in floating-point data: the value
// libsndfile reads from a 16-bit file, and sox writes for it.
constexpr double kFloatToShortScale = 32768.0;

// libsndfile hands floating-point data to a 16-bit read unscaled (speech
// within +-1.0 becomes -1, 0 or 1), or scaled by the file's peak when asked
// to (SFC_SET_SCALE_FLOAT_INT_READ). Such data is read as doubles and scaled
// as 16-bit data is instead, so that it gives the samples of its 16-bit
// equivalent.
bool HoldsFloatingPoint(const SF_INFO& info) {
  const int encoding = info.format & SF_FORMAT_SUBMASK;
  return encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
}

// The 16-bit sample a floating-point value stands for, rounded to the nearest
// and limited to the 16-bit range (floating-point data may exceed full scale).
short ToShort(double value) {
  const double scaled = std::nearbyint(value * kFloatToShortScale);
  return static_cast<short>(std::clamp(scaled, static_cast<double>(SHRT_MIN), static_cast<double>(SHRT_MAX)));
}

}  // namespace

int WaveReader::Open(const std::string& file_path) {
  Close();
  path = file_path;
  info = SF_INFO{};
  m_pFile.reset(sf_open(path.c_str(), SFM_READ, &info));
  if (!m_pFile) return 0;
  // Silence is read like any signal here: whether a recording carries a voice
  // is the pipelines' question. So only a floating-point file needs a pass
  // over its samples, for NaNs and infinities.
  if (vp::CheckOpenRecording(m_pFile.get(), info, vp::SampleScan::kNonFiniteOnly) !=
      vp::RecordingCheck::kAnalysable) {
    Close();
    return 0;
  }
  LoadInfo();
  if (sampleRate != kWorkingRateHz && !ResampleInPlace()) {
    Close();
    return 0;
  }
  return 1;
}

void WaveReader::LoadInfo() {
  channels = info.channels;
  sampleRate = info.samplerate;
  frameCount = static_cast<int>(std::min<sf_count_t>(info.frames, INT_MAX));
  if (bytesPerSample == 0) bytesPerSample = kSampleBytes;
}

int WaveReader::ResampleInPlace() {
  auto temp = vp::ReplacementFile::Create(path, vp::ModeForReplacing(path, vp::NewFileMode()));
  if (!temp) return 0;

  SF_INFO out_info = info;
  out_info.samplerate = kWorkingRateHz;
  out_info.frames = 0;
  vp::SndfilePtr out(sf_open_fd(temp->fd(), SFM_WRITE, &out_info, SF_FALSE));
  if (!out) return 0;

  const std::int64_t written =
      vp::ConvertStream(m_pFile.get(), out.get(), channels, frameCount, sampleRate, kWorkingRateHz);
  if (!vp::CloseChecked(out) || written <= 0) return 0;
  m_pFile.reset();
  if (!temp->CommitDurably()) return 0;  // it replaces a recording

  info = SF_INFO{};
  m_pFile.reset(sf_open(path.c_str(), SFM_READ, &info));
  if (!m_pFile || info.frames <= 0 || info.frames > INT_MAX) return 0;
  LoadInfo();
  return 1;
}

bool WaveReader::FillBlock(int start, int frames) {
  m_nBlockFrames = 0;
  const int wanted = std::max(frames, std::min(kReadAheadFrames, frameCount - start));
  if (sf_seek(m_pFile.get(), start, SEEK_SET) != start) return false;
  m_arrBlock.resize(static_cast<std::size_t>(wanted) * channels);
  const sf_count_t items = static_cast<sf_count_t>(wanted) * channels;
  sf_count_t got = 0;
  if (HoldsFloatingPoint(info)) {
    m_arrFloatBlock.resize(m_arrBlock.size());
    got = sf_read_double(m_pFile.get(), m_arrFloatBlock.data(), items);
    if (got < 0) return false;
    std::transform(m_arrFloatBlock.begin(), m_arrFloatBlock.begin() + got, m_arrBlock.begin(), ToShort);
  } else {
    got = sf_read_short(m_pFile.get(), m_arrBlock.data(), items);
    if (got < 0) return false;
  }
  m_nBlockStart = start;
  m_nBlockFrames = static_cast<int>(got / channels);
  return m_nBlockFrames >= frames;
}

int WaveReader::ReadFrame(std::span<double> out, int start, int end, int& count) {
  if (!m_pFile) return 0;
  end = std::min(end, frameCount);
  if (start >= end) return 0;
  start = std::max(start, 0);
  count = end - start;
  if (out.size() < static_cast<std::size_t>(count)) return 0;

  const bool cached = start >= m_nBlockStart && end <= m_nBlockStart + m_nBlockFrames;
  if (!cached && !FillBlock(start, count)) return 0;

  const std::size_t width = static_cast<std::size_t>(channels);
  const short* first = m_arrBlock.data() + static_cast<std::size_t>(start - m_nBlockStart) * width;
  samples.resize(static_cast<std::size_t>(count) * width);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = first[i];
  for (int i = 0; i < count; ++i) out[i] = samples[static_cast<std::size_t>(i) * width];
  return 1;
}

void WaveReader::Close() {
  m_pFile.reset();
  m_nBlockStart = 0;
  m_nBlockFrames = 0;
  m_arrBlock.clear();
  m_arrBlock.shrink_to_fit();
  m_arrFloatBlock.clear();
  m_arrFloatBlock.shrink_to_fit();
}
