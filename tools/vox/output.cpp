/*
 * Writes a command's progress, results and errors in the form its mode asks for. A bar or clock is
 * drawn without a newline and redrawn in place, and line_drawn_ remembers that it stands there.
 * Result, Note, Error and the destructor therefore clear that line first, so permanent text starts
 * at the left edge. In JSON mode no line is drawn, so clearing writes nothing into the stream of
 * objects.
 */
#include "output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vox {
namespace {

constexpr int kBarWidth = 30;

// Columns of the terminal on standard output; 80 when unknown.
int TerminalColumns() {
  winsize size{};
  // The call fails when standard output is not a terminal, and some terminals report 0 columns.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Dump(const nlohmann::json& object) {
  // Invalid UTF-8 (a file name in another encoding) is replaced, never thrown.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

Output::Output(OutputMode mode, bool terminal) : mode_(mode), terminal_(terminal) {}

Output::~Output() { ClearLine(); }

void Output::DrawLine(const std::string& line) {
  // A line longer than the terminal would wrap, and "\r" would then redraw
  // only its last part: the line is cut to fit.
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 10));
  std::string shown = line.size() > width ? line.substr(0, width) : line;
  // Erasing to the end of the line removes what a longer earlier line left behind. Without a
  // newline the text could stay in the buffer, hence the flush.
  std::fputs(("\r" + shown + "\033[K").c_str(), stdout);
  std::fflush(stdout);
  line_drawn_ = true;
}

void Output::ClearLine() {
  if (!line_drawn_) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
  line_drawn_ = false;
}

void Output::PrintJson(const nlohmann::json& object) {
  std::fputs((Dump(object) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Output::Progress(std::string_view event, int percent) {
  if (json()) {
    PrintJson({{"event", event}, {"percent", percent}});
    return;
  }
  if (!live()) return;
  const int clamped = std::clamp(percent, 0, 100);
  // Integer division rounds down: 50 % fills 15 of 30 cells and 99 % fills 29, so a full bar means
  // 100 %.
  const int filled = clamped * kBarWidth / 100;
  std::string bar = task_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
  char tail[32];
  // Holds 31 characters; a longer event name is cut, not overrun.
  std::snprintf(tail, sizeof tail, "%3d%% %s", clamped, std::string(event).c_str());
  DrawLine(bar + tail);
}

void Output::Clock(double seconds, double total_seconds) {
  if (json()) {
    // One event per whole second keeps the stream short.
    const int whole = static_cast<int>(std::floor(seconds));
    // 3.2 and 3.9 seconds both give 3 and print once. The start value of -1 lets second 0 be
    // reported too.
    if (whole != last_whole_second_) {
      last_whole_second_ = whole;
      PrintJson({{"event", "recording"}, {"seconds", whole}});
    }
    return;
  }
  if (!live()) return;
  char text[64];
  std::snprintf(text, sizeof text, "recording %.1f s / %g s", seconds, total_seconds);
  DrawLine(text);
}

void Output::Result(const nlohmann::json& object, const std::string& text) {
  ClearLine();
  if (json()) {
    PrintJson(object);
  } else if (mode_ == OutputMode::kText) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
}

void Output::Note(const std::string& text) {
  if (mode_ != OutputMode::kText) return;
  ClearLine();
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Output::Error(std::string_view command, const std::string& message) {
  ClearLine();
  const std::string who = command.empty() ? "vox" : "vox " + std::string(command);
  std::fputs((who + ": " + message + "\n").c_str(), stderr);
  std::fflush(stderr);
  // The object comes in addition to the text on standard error, so a reader of the JSON stream
  // sees the failure too.
  if (json()) PrintJson({{"command", command}, {"error", message}});
}

}  // namespace vox
