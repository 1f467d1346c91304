/*
 * Turns the text of a trial list into TrialLine records and checks on disk that the recordings it
 * names are regular files. ParseTrialList splits the text into lines and a line into columns; its
 * resolve step builds a full path and asks FileKindProblem about it. The first problem ends the
 * parse, so a caller gets the whole list or nothing.
 */
#include "trial_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vp::kit {
namespace {

namespace fs = std::filesystem;

// The parts are views into text, which must outlive them. Empty parts are kept: "a,,b" gives "a",
// "" and "b", and an empty text gives one empty part, which is how an empty path comes to be
// noticed.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

bool IsComment(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first != std::string_view::npos && text[first] == '#';
}

// A UTF-8 byte order mark, which some editors put at the start of a text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string> FileKindProblem(const std::string& path) {
  struct stat info {};
  // stat looks at the path without opening it, so a named pipe cannot block here. It follows
  // links: a link to a regular file passes, and one whose target is gone counts as missing.
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? std::string(kNoSuchFile) : std::strerror(errno);
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO), which could keep a reader waiting for ever";
  if (S_ISCHR(info.st_mode)) return "a character device, not a file with an end";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "not a regular file";
}

std::optional<std::vector<TrialLine>> ParseTrialList(std::string_view text, const std::string& folder,
                                                     std::string* why) {
  std::vector<TrialLine> trials;
  int number = 0;
  std::string problem;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Resolves one path of the line into *out; false, problem set, when it is
  // empty or names no file.
  const auto resolve = [&](std::string_view path, std::string* out) {
    if (path.empty()) {
      problem = "an empty recording path";
      return false;
    }
    // Normalising works on the text alone: "../a.wav" in folder "/data/lists" becomes
    // "/data/a.wav".
    const fs::path given{std::string(path)};
    *out = (given.is_absolute() ? given : fs::path(folder) / given).lexically_normal().string();
    if (const std::optional<std::string> kind = FileKindProblem(*out)) {
      problem = *kind == kNoSuchFile ? "recording not found: " + *out
                                         : "recording " + *out + " is " + *kind + "; a recording must be a regular file";
      return false;
    }
    return true;
  };
  for (std::string_view line : Split(text, '\n')) {
    // Counted before lines are skipped, so blank and comment lines keep the numbers in step with
    // the file.
    ++number;
    // Removed before the tests below; otherwise a lone "\r" would not be blank and "target\r"
    // would be an unknown label.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlank(line) || IsComment(line)) continue;
    const std::vector<std::string_view> columns = Split(line, '\t');
    TrialLine trial;
    trial.line = number;
    if (columns.size() != 3) {
      problem = "expected 3 tab-separated columns (enrolment recordings, test recording, target or nontarget), found " +
                std::to_string(columns.size());
    } else if (columns[2] != "target" && columns[2] != "nontarget") {
      problem = "unknown label '" + std::string(columns[2]) + "' (target or nontarget)";
    } else {
      trial.target = columns[2] == "target";
      for (const std::string_view path : Split(columns[0], ',')) {
        if (!resolve(path, &trial.enrolment.emplace_back())) break;
      }
      // Tried only when the enrolment paths passed, because a second failure would overwrite the
      // first reason. The result can be ignored: problem carries it to the check below.
      if (problem.empty()) resolve(columns[1], &trial.test);
    }
    if (!problem.empty()) {
      if (why != nullptr) *why = "line " + std::to_string(number) + ": " + problem;
      return std::nullopt;
    }
    trials.push_back(std::move(trial));
  }
  if (trials.empty()) {
    if (why != nullptr) *why = "the list holds no trial";
    return std::nullopt;
  }
  return trials;
}

}  // namespace vp::kit
