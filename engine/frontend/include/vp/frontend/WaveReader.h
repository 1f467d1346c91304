#pragma once
// WaveReader: opens a waveform file, brings it to the working rate of 8005 Hz
// and hands out frames of its first channel.
//
//   WaveReader reader;
//   if (!reader.Open("/data/copy.wav")) return 0;      // now 8005 Hz on disk
//   std::vector<double> frame(200);
//   int count = 0;
//   while (reader.ReadFrame(frame, start, start + 200, count) && count == 200) { ... }
//   reader.Close();
//
// Any container and encoding that libsndfile reads is accepted. A file at any
// other rate is converted (one high-quality libresample converter per channel,
// samples clamped to +-1.0) and written back in its own container, encoding and
// channel count: into a unique temporary file in the same folder, renamed over
// the input only after every write succeeded. If anything fails the input stays
// as it was and Open returns 0. A file already at 8005 Hz is never written.
//
// Frames are handed out as the raw 16-bit sample values (-32768 ... 32767)
// converted to double, without scaling. Every encoding gives the samples of
// its 16-bit equivalent, within the rounding of the encoding: integer data as
// libsndfile reads it into 16 bits (wider samples keep their upper 16 bits),
// floating-point data (full scale at 1.0) times 32768, rounded to the nearest
// and limited to the 16-bit range.

#include <sndfile.h>

#include <span>
#include <string>
#include <vector>

#include "vp/frontend/c_handles.h"
#include "vp/frontend/recording_check.h"

inline constexpr int kWorkingRateHz = 8005;

class WaveReader {
 public:
  WaveReader() = default;
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;
  virtual ~WaveReader() = default;

  // Opens `path` for reading and converts it to 8005 Hz in place when it has
  // another rate. 1 when the file is open, at the working rate and holds at
  // least one frame; 0, before anything is converted or written, when
  // libsndfile cannot open it (missing, empty, not audio, truncated), when it
  // fails vp::CheckOpenRecording (no frames, a rate out of range, too long, a
  // sample that is not a number: see recording_check.h; silence is read like
  // any other signal); 0 as well
  // when the conversion cannot be completed (then the file is unchanged).
  int Open(const std::string& path);

  // Copies channel 0 of frames start ... end - 1 into out[0 ...] and stores
  // the number of frames in `count`. `end` is lowered to frameCount and a
  // negative `start` raised to 0. 0 when the range is then empty (`count`
  // unchanged), when `out` is too small, or when the file cannot be positioned
  // or read (`count` already set). 1 otherwise.
  int ReadFrame(std::span<double> out, int start, int end, int& count);

  // Closes the file, if open.
  void Close();

  // Stream information of the open file.
  int channels = 1;
  int bytesPerSample = 0;  // width of the samples handed out: 2 (16-bit)
  double sampleRate = 0.0;
  int frameCount = 0;
  SF_INFO info{};
  std::string path;
  std::vector<double> samples;  // last range read, all channels interleaved

 protected:
  // channels, sampleRate and frameCount from `info`; bytesPerSample 2 if 0.
  void LoadInfo();
  // Converts the open file to the working rate and replaces it; 1 on success.
  int ResampleInPlace();

 private:
  // Reads frames [start, start + frames) into m_arrBlock, reading ahead so
  // that the overlapping frames of the analysis need one file access per
  // block rather than one seek and read each.
  bool FillBlock(int start, int frames);

  vp::SndfilePtr m_pFile;
  std::vector<short> m_arrBlock;  // interleaved 16-bit frames from m_nBlockStart
  std::vector<double> m_arrFloatBlock;  // the same block as read from floating-point data
  int m_nBlockStart = 0;
  int m_nBlockFrames = 0;
};
