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
// Commands (A is an alias, matched without regard to letter case):
//   open new type waveaudio alias A
//                             opens the capture device for A
//   set A [time format ms] [bitspersample 16] [samplespersec R] [channels C]
//                             R in 8000..192000, C 1 or 2; all items are
//                             checked before any is applied; they take
//                             effect at the next record (a recording keeps
//                             the format it was started with)
//   record A [to MS]          starts a new recording and returns at once; with
//                             "to" the capture ends by itself after exactly
//                             MS * R / 1000 frames (MS >= 1). A recording on A
//                             that is still running is stopped and discarded
//                             first: record always starts from nothing.
//   stop A                    ends the capture (also when none runs)
//   save A PATH               PATH is the rest of the line, trimmed, with one
//                             pair of surrounding double quotes removed. A
//                             running capture is stopped first, then
//                             everything recorded is written.
//   close A                   stops the capture, releases the device, forgets A
//   status A mode             reply "recording" or "stopped"
//   status A position         reply: milliseconds recorded so far
//
// One recording holds at most kMaxRecordingMs of audio and at most
// kMaxRecordingBytes of samples, whichever is less: a capture without "to"
// ends by itself there, keeping what it has; "to" beyond it is kBadCommand.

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

// Limits of one recording (see above): two hours, and 512 MiB of samples,
// which only the highest rates and two channels reach first.
constexpr std::uint64_t kMaxRecordingMs = 2ull * 60 * 60 * 1000;
constexpr std::uint64_t kMaxRecordingBytes = 512ull << 20;

// The description of a result code, for people: one short English sentence
// (under 1023 characters), also for codes this recorder never returns.
std::string ErrorString(std::uint32_t code);

class CommandRecorder {
 public:
  CommandRecorder();
  ~CommandRecorder();  // closes every alias, stopping their capture
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  // Runs one command; 0 or a RecorderCode value.
  std::uint32_t Send(std::string_view command);
  // The same, and *reply receives the answer of a status command (empty for
  // the other commands and on failure).
  std::uint32_t Send(std::string_view command, std::string& reply);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The recorder of this process: aliases are shared by everything in one
// process, as a media command interface's are.
CommandRecorder& ProcessRecorder();

}  // namespace vp::recorder
