#pragma once
// A small recorder driven by command strings, in the manner of a media
// command-string interface: devices are opened under an alias, set, started,
// stopped, saved to a WAV file and closed again.
//
//   vp::recorder::CommandRecorder& rec = vp::recorder::ProcessRecorder();
//   rec.Send("open new type waveaudio alias mywav");
//   rec.Send("set mywav time format ms bitspersample 16 samplespersec 22050");
//   rec.Send("record mywav to 60000");      // returns at once; capture runs in the background
//   ...
//   rec.Send("stop mywav");
//   rec.Send("save mywav /home/me/.local/share/vop.wav");
//   std::uint32_t code = rec.Send("close mywav");
//   if (code != 0) std::string why = vp::recorder::ErrorString(code);
//
// Keywords are matched without regard to letter case ("Open New type
// WaveAudio alias wave" works too). Capture comes from ALSA: the device
// "default", or $VOCAPROOF_CAPTURE_DEVICE when set and not empty. Saved files
// are PCM WAV, 16 bits per sample, at the rate and channel count set (22050 Hz
// and one channel unless set otherwise), written whole or not at all.
//
// Commands:
//   open new type waveaudio alias A
//   set A [time format ms] [bitspersample 16] [samplespersec R] [channels C]
//   record A [to MS]          (stops by itself after MS milliseconds of audio)
//   stop A
//   save A PATH               (the rest of the line; surrounding double quotes are removed)
//   close A

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vp::recorder {

// Result codes; 0 is success.
enum class RecorderCode : std::uint32_t {
  kOk = 0,
  kAliasInUse = 289,       // open: the alias is already open
  kUnknownAlias = 263,     // the alias is not open
  kNoCaptureDevice = 320,  // the capture device cannot be opened or set up
  kNothingRecorded = 330,  // save: no audio has been recorded
  kCannotWrite = 331,      // save: the file cannot be written
  kBadCommand = 261,       // not a command of this recorder, or a bad value
};

// The description of a result code, for people.
std::string ErrorString(std::uint32_t code);

class CommandRecorder {
 public:
  CommandRecorder();
  ~CommandRecorder();  // closes every alias, stopping their capture
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  // Runs one command; 0 or a RecorderCode value.
  std::uint32_t Send(std::string_view command);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The recorder of this process: aliases are shared by everything in one
// process, as a media command interface's are.
CommandRecorder& ProcessRecorder();

}  // namespace vp::recorder
