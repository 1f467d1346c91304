#pragma once
// A labelled trial list, read by the kit's evaluation (Kit::Evaluate): one trial per line, three
// columns separated by tabs,
//
//   <enrolment recordings, separated by commas> TAB <test recording> TAB target|nontarget
//
// "target" when the test recording is of the enrolled speaker, "nontarget"
// otherwise. Blank lines and lines whose first non-blank character is '#'
// are skipped; a line may end with "\r", and a UTF-8 byte order mark at the
// start of the text is skipped. A relative path is relative to the
// folder of the list. Spaces around a path are kept: they may be part of a
// file name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::kit {

struct TrialLine {
  int line = 0;                        // 1-based line number in the list
  std::vector<std::string> enrolment;  // in the order given; the first is enrolled first
  std::string test;
  bool target = false;
};

// Why path cannot serve as a file to read, as a few words for a message:
// "no such file", the system's reason when it cannot be looked at, or what it
// is instead ("a folder", "a named pipe (FIFO), ...", "a character device,
// ..."); nullopt for a regular file.
inline constexpr std::string_view kNoSuchFile = "no such file";
std::optional<std::string> FileKindProblem(const std::string& path);

// The trials of the list text, with relative paths made relative to folder.
// Empty, why set to "line N: ...", at the first line with a wrong number of
// columns, an empty path, an unknown label, or a recording that is not an
// existing regular file ("recording not found: PATH" when it is missing,
// what it is otherwise); also when the list holds no trial.
std::optional<std::vector<TrialLine>> ParseTrialList(std::string_view text, const std::string& folder,
                                                     std::string* why);

}  // namespace vp::kit
