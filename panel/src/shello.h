#pragma once
// Starting a program and waiting for it while the panel's event loop keeps
// running.

#include <functional>
#include <string>

namespace vp::panel {

// Starts the program at command (a path, run directly without a shell and
// without arguments, its output going to the panel's own) and returns once
// it has ended. While it runs, pump_step is called about every 10 ms, and
// once more after it has ended, so that the window stays responsive without
// keeping a core busy. A program that cannot be started (missing, not
// executable) returns at once, without a pump step. Returns 0.
int ShellWait(const std::string& command, const std::function<void()>& pump_step);

}  // namespace vp::panel
