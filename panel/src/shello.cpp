#include "shello.h"

#include <QProcess>
#include <QString>

namespace vp::panel {
namespace {

// How long one pass waits for the program before the next pump step.
constexpr int kPollIntervalMs = 10;

}  // namespace

int ShellWait(const std::string& command, const std::function<void()>& pump_step) {
  QProcess process;
  process.setProgram(QString::fromStdString(command));
  // Forwarded output cannot fill a pipe and stall the program; no input.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(-1)) return 0;
  for (;;) {
    // waitForFinished answers false for a program that has already ended
    // (for example noticed by the pump step), so ask the state first.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(kPollIntervalMs);
    pump_step();
    if (ended) return 0;
  }
}

}  // namespace vp::panel
