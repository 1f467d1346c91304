#pragma once
// What vox prints. Three modes: text for people (with a progress bar when
// standard output is a terminal), JSON (one object per line for every event
// and result, nothing else on standard output) and quiet (errors only).
// Errors always go to standard error; with --json they are also a line
// {"command":..., "error":...} on standard output.

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vox {

enum class OutputMode { kText, kJson, kQuiet };

// A score or a length for people: two decimals ("87.46").
std::string TwoDecimals(double value);

class Output {
 public:
  // terminal: standard output is a terminal (the progress bar needs one).
  Output(OutputMode mode, bool terminal);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  OutputMode mode() const { return mode_; }
  bool json() const { return mode_ == OutputMode::kJson; }
  // A progress bar or clock is drawn (text mode on a terminal).
  bool live() const { return mode_ == OutputMode::kText && terminal_; }

  // The words in front of the progress bar from now on ("enrolling take1.wav").
  void SetTask(std::string task) { task_ = std::move(task); }
  // A progress event of the engine ("training", "evaluation") in percent.
  void Progress(std::string_view event, int percent);
  // The running clock of a recording.
  void Clock(double seconds, double total_seconds);

  // A result: the object with --json, the text line otherwise (not when quiet).
  void Result(const nlohmann::json& object, const std::string& text);
  // A message for people only (text mode).
  void Note(const std::string& text);
  // An error of command.
  void Error(std::string_view command, const std::string& message);

 private:
  void DrawLine(const std::string& line);
  void ClearLine();
  void PrintJson(const nlohmann::json& object);

  OutputMode mode_;
  bool terminal_;
  std::string task_;
  bool line_drawn_ = false;  // a bar or clock stands on the current line
  int last_whole_second_ = -1;
};

}  // namespace vox
