#pragma once
// Splits a recorder command string into its parts. Only the syntax is checked
// here; whether the alias is open and whether the values are supported is up
// to the recorder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vp::recorder {

enum class Verb { kOpen, kSet, kRecord, kStop, kSave, kClose, kStatus };

// The items of a set command; each is present only when the command names it.
struct SetItems {
  bool time_format_ms = false;
  std::optional<std::uint64_t> bits_per_sample;
  std::optional<std::uint64_t> samples_per_sec;
  std::optional<std::uint64_t> channels;
};

enum class StatusItem { kMode, kPosition };

struct ParsedCommand {
  Verb verb = Verb::kOpen;
  // The alias named by the command, in lower case (for open: the new alias).
  std::string alias;
  // False when the words after the alias do not form a valid command; the
  // verb and alias are still filled in, so that an unknown alias can be told
  // apart from a malformed command.
  bool well_formed = false;
  SetItems set;
  std::optional<std::uint64_t> record_to_ms;  // record: the "to" value
  std::string save_path;                      // save: the path, unquoted
  StatusItem status = StatusItem::kMode;
};

// Parses one command; empty when not even a known verb and an alias can be
// found (for open: when it is not "open new type waveaudio alias A").
std::optional<ParsedCommand> ParseCommand(std::string_view command);

}  // namespace vp::recorder
