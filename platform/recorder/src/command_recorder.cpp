/*
 * Runs recorder commands against the aliases open in one CommandRecorder. Send hands the text to
 * State::Run, which parses it, finds the alias and calls the matching method; the outcome comes
 * back as the number of a RecorderCode, and status text in reply. Settings wait in the alias entry
 * until record passes them to the capture, whereas status and save use the format the capture was
 * started with. The alias table has no lock here, so calls on one recorder must not overlap.
 */
#include "vp/recorder/command_recorder.h"

#include <algorithm>

#include "alias_table.h"
#include "alsa_capture.h"
#include "command_parser.h"
#include "wav_saving.h"

namespace vp::recorder {
namespace {

constexpr std::uint64_t kMinRateHz = 8000;
constexpr std::uint64_t kMaxRateHz = 192000;
constexpr std::uint64_t kMaxChannels = 2;
constexpr std::uint64_t kBytesPerSample = 2;
constexpr std::uint64_t kMsPerSecond = 1000;

std::uint32_t Code(RecorderCode code) { return static_cast<std::uint32_t>(code); }

// The most frames one recording in format may hold.
std::uint64_t MaxFrames(CaptureFormat format) {
  // The lower of a time limit and a size limit. A stereo frame takes 4 bytes against 2 for mono,
  // so the size limit allows half as many frames.
  return std::min(kMaxRecordingMs * format.rate_hz / kMsPerSecond,
                  kMaxRecordingBytes / (kBytesPerSample * format.channels));
}

// Applies the set items to format when every one of them is supported.
bool ApplySet(const SetItems& items, CaptureFormat& format) {
  // Works on a copy so that one bad value changes nothing: "samplespersec 44100 channels 3" fails
  // and leaves the rate as it was.
  CaptureFormat changed = format;
  if (items.bits_per_sample && *items.bits_per_sample != 16) return false;
  if (items.samples_per_sec) {
    if (*items.samples_per_sec < kMinRateHz || *items.samples_per_sec > kMaxRateHz) return false;
    changed.rate_hz = static_cast<unsigned>(*items.samples_per_sec);
  }
  if (items.channels) {
    if (*items.channels < 1 || *items.channels > kMaxChannels) return false;
    changed.channels = static_cast<unsigned>(*items.channels);
  }
  format = changed;
  return true;
}

}  // namespace

struct CommandRecorder::State {
  AliasTable aliases;

  std::uint32_t Run(std::string_view command, std::string& reply);
  std::uint32_t Open(const std::string& alias);
  std::uint32_t Record(OpenAlias& entry, const ParsedCommand& parsed);
  std::uint32_t Save(OpenAlias& entry, const std::string& path);
  std::uint32_t Status(OpenAlias& entry, StatusItem item, std::string& reply);
};

std::uint32_t CommandRecorder::State::Run(std::string_view command, std::string& reply) {
  // Cleared first, so a command that fails or has no answer leaves no old text behind.
  reply.clear();
  const std::optional<ParsedCommand> parsed = ParseCommand(command);
  if (!parsed) return Code(RecorderCode::kBadCommand);
  if (parsed->verb == Verb::kOpen) return Open(parsed->alias);

  OpenAlias* entry = aliases.Find(parsed->alias);
  if (entry == nullptr) return Code(RecorderCode::kUnknownAlias);
  // Checked after the lookup, so a malformed command on an alias that is not open gives
  // kUnknownAlias, not kBadCommand.
  if (!parsed->well_formed) return Code(RecorderCode::kBadCommand);
  switch (parsed->verb) {
    case Verb::kSet:
      // A running capture keeps its own format; the change takes effect at the next record.
      return Code(ApplySet(parsed->set, entry->format) ? RecorderCode::kOk : RecorderCode::kBadCommand);
    case Verb::kRecord:
      return Record(*entry, *parsed);
    case Verb::kStop:
      if (entry->capture) entry->capture->Stop();
      return Code(RecorderCode::kOk);
    case Verb::kSave:
      return Save(*entry, parsed->save_path);
    case Verb::kClose:
      // Destroys the entry, whose capture joins its thread before the device closes; entry dangles
      // from here on.
      aliases.Remove(parsed->alias);
      return Code(RecorderCode::kOk);
    case Verb::kStatus:
      return Status(*entry, parsed->status, reply);
    case Verb::kOpen:
      break;
  }
  return Code(RecorderCode::kBadCommand);
}

std::uint32_t CommandRecorder::State::Open(const std::string& alias) {
  // Tested before the device is opened, so a duplicate never touches the device and the Add below
  // finds the alias free.
  if (aliases.Find(alias) != nullptr) return Code(RecorderCode::kAliasInUse);
  std::unique_ptr<AlsaCapture> capture = AlsaCapture::Open(CaptureDeviceName());
  if (!capture) return Code(RecorderCode::kNoCaptureDevice);
  aliases.Add(alias, OpenAlias{CaptureFormat{}, std::move(capture)});
  return Code(RecorderCode::kOk);
}

std::uint32_t CommandRecorder::State::Record(OpenAlias& entry, const ParsedCommand& parsed) {
  const std::uint64_t max_frames = MaxFrames(entry.format);
  std::uint64_t frames = max_frames;
  if (parsed.record_to_ms) {
    // Exactly the frames of MS milliseconds, rounded down.
    frames = *parsed.record_to_ms * entry.format.rate_hz / kMsPerSecond;
    // The milliseconds are tested as well as the frames, because a huge value could wrap the
    // product above to a small count. For a valid one, 1001 ms at 22050 Hz is 22072.05 and gives
    // 22072 frames.
    if (*parsed.record_to_ms == 0 || *parsed.record_to_ms > kMaxRecordingMs || frames > max_frames) {
      return Code(RecorderCode::kBadCommand);
    }
  }
  // Start drops the earlier recording before it sets up the device, so after a failure there is
  // nothing left to save.
  if (!entry.capture->Start(entry.format, frames)) return Code(RecorderCode::kNoCaptureDevice);
  return Code(RecorderCode::kOk);
}

std::uint32_t CommandRecorder::State::Save(OpenAlias& entry, const std::string& path) {
  // Ends a running recording; once the thread is joined, the frame count and samples no longer
  // change.
  entry.capture->Stop();
  if (entry.capture->frames() == 0) return Code(RecorderCode::kNothingRecorded);
  bool saved = false;
  entry.capture->WithSamples(
      [&](std::span<const std::int16_t> samples) { saved = SaveWav(path, samples, entry.capture->format()); });
  return Code(saved ? RecorderCode::kOk : RecorderCode::kCannotWrite);
}

std::uint32_t CommandRecorder::State::Status(OpenAlias& entry, StatusItem item, std::string& reply) {
  if (item == StatusItem::kMode) {
    reply = entry.capture->running() ? "recording" : "stopped";
  } else {
    // The rate of the recording, not of entry.format, which a later set may have changed: 33075
    // frames at 22050 Hz are 1500 ms. Before the first record it is the default rate, so the
    // division is never by zero.
    const std::uint64_t rate = entry.capture->format().rate_hz;
    reply = std::to_string(entry.capture->frames() * kMsPerSecond / rate);
  }
  return Code(RecorderCode::kOk);
}

CommandRecorder::CommandRecorder() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
CommandRecorder::~CommandRecorder() = default;

std::uint32_t CommandRecorder::Send(std::string_view command) {
  std::string reply;
  return Send(command, reply);
}

std::uint32_t CommandRecorder::Send(std::string_view command, std::string& reply) {
  try {
    return state_->Run(command, reply);
  } catch (const std::exception&) {
    // Out of memory or a thread that cannot start: the command did not run.
    reply.clear();
    return Code(RecorderCode::kBadCommand);
  }
}

CommandRecorder& ProcessRecorder() {
  // Built once on the first call, even when threads race for it, and destroyed at normal process
  // exit, which stops captures still open.
  static CommandRecorder recorder;
  return recorder;
}

}  // namespace vp::recorder
