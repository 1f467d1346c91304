/*
 * Cuts a command into blank-separated words, takes the first as the verb and has a check for that
 * verb judge the rest. The words are views into the caller's string, so a save path can be cut
 * from the original text with its spaces intact. Keywords match in either ASCII case and aliases
 * are stored in lower case, while the path keeps its case. Open stands apart: its alias comes
 * later in the command, and a malformed open gives no result at all.
 */
#include "command_parser.h"

#include <charconv>
#include <vector>

#include "vp/platform/text.h"

namespace vp::recorder {
namespace {

// The words of a command, each a view into it.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsAsciiBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsAsciiBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// keyword is lower-case.
bool Is(std::string_view word, std::string_view keyword) { return EqualsIgnoringAsciiCase(word, keyword); }

// A decimal number of digits only: no sign, no spaces, no overflow.
std::optional<std::uint64_t> Number(std::string_view word) {
  std::uint64_t value = 0;
  // from_chars stops at the first non-digit without an error, so comparing end with the end of the
  // word is what refuses "12ms", which would otherwise read as 12.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// "open new type waveaudio alias A", with "type" and "alias" in either order.
bool ParseOpen(const std::vector<std::string_view>& words, ParsedCommand& out) {
  if (words.size() != 6 || !Is(words[1], "new")) return false;
  bool has_type = false;
  bool has_alias = false;
  // Six words leave two pairs, at 2 and 4. A repeated name falls to the last branch, so "open new
  // alias a alias b" is refused.
  for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
    if (Is(words[i], "type") && !has_type) {
      if (!Is(words[i + 1], "waveaudio")) return false;
      has_type = true;
    } else if (Is(words[i], "alias") && !has_alias) {
      out.alias = LowerAscii(words[i + 1]);
      has_alias = true;
    } else {
      return false;
    }
  }
  return has_type && has_alias;
}

// Reads items from the third word on, moving i by the length of each: "set a time format ms
// channels 1" has items at 2 and 5. A repeated item keeps its last value. On failure, items read
// before the bad one stay filled in.
bool ParseSet(const std::vector<std::string_view>& words, SetItems& items) {
  if (words.size() <= 2) return false;
  for (std::size_t i = 2; i < words.size();) {
    const std::string key = LowerAscii(words[i]);
    if (key == "time") {
      if (i + 2 >= words.size() || !Is(words[i + 1], "format")) return false;
      const std::string unit = LowerAscii(words[i + 2]);
      if (unit != "ms" && unit != "milliseconds") return false;
      items.time_format_ms = true;
      i += 3;
      continue;
    }
    std::optional<std::uint64_t>* target = nullptr;
    if (key == "bitspersample") target = &items.bits_per_sample;
    if (key == "samplespersec") target = &items.samples_per_sec;
    if (key == "channels") target = &items.channels;
    if (target == nullptr || i + 1 >= words.size()) return false;
    *target = Number(words[i + 1]);
    if (!*target) return false;
    i += 2;
  }
  return true;
}

}  // namespace

std::optional<ParsedCommand> ParseCommand(std::string_view command) {
  const std::vector<std::string_view> words = SplitWords(command);
  if (words.size() < 2) return std::nullopt;
  ParsedCommand out;
  const std::string verb = LowerAscii(words[0]);
  if (verb == "open") {
    out.verb = Verb::kOpen;
    if (!ParseOpen(words, out)) return std::nullopt;
    out.well_formed = true;
    return out;
  }
  if (verb == "set") {
    out.verb = Verb::kSet;
  } else if (verb == "record") {
    out.verb = Verb::kRecord;
  } else if (verb == "stop") {
    out.verb = Verb::kStop;
  } else if (verb == "save") {
    out.verb = Verb::kSave;
  } else if (verb == "close") {
    out.verb = Verb::kClose;
  } else if (verb == "status") {
    out.verb = Verb::kStatus;
  } else {
    return std::nullopt;
  }
  out.alias = LowerAscii(words[1]);

  // well_formed starts out false, so a branch that matches nothing leaves the command malformed.
  switch (out.verb) {
    case Verb::kSet:
      out.well_formed = ParseSet(words, out.set);
      break;
    case Verb::kRecord:
      if (words.size() == 2) {
        out.well_formed = true;
      } else if (words.size() == 4 && Is(words[2], "to")) {
        out.record_to_ms = Number(words[3]);
        out.well_formed = out.record_to_ms.has_value();
      }
      break;
    case Verb::kStop:
    case Verb::kClose:
      out.well_formed = words.size() == 2;
      break;
    case Verb::kSave: {
      // The path is everything after the alias, spaces included.
      const std::size_t alias_end = static_cast<std::size_t>(words[1].data() - command.data()) + words[1].size();
      // In `save a "my take.wav"` the alias ends at offset 6 and the path is cut from there. With
      // nothing after the alias the path is empty, which counts as malformed.
      std::string_view path = TrimAsciiBlanks(command.substr(alias_end));
      // Only one pair of quotes comes off, and blanks inside it stay. The size check keeps a lone
      // quote from counting as both ends.
      if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
      out.save_path = std::string(path);
      out.well_formed = !out.save_path.empty();
      break;
    }
    case Verb::kStatus:
      if (words.size() == 3 && Is(words[2], "mode")) {
        out.status = StatusItem::kMode;
        out.well_formed = true;
      } else if (words.size() == 3 && Is(words[2], "position")) {
        out.status = StatusItem::kPosition;
        out.well_formed = true;
      }
      break;
    // Open has already returned above.
    case Verb::kOpen:
      break;
  }
  return out;
}

}  // namespace vp::recorder
