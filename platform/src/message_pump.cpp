#include "vp/platform/message_pump.h"

#include <utility>

namespace vp {

void PostWork(PumpWork work) {
  if (work) pump_detail::CurrentThreadPump().queue.push_back(std::move(work));
}

std::size_t RunPostedWork() {
  auto& queue = pump_detail::CurrentThreadPump().queue;
  std::size_t ran = 0;
  while (!queue.empty()) {
    PumpWork work = std::move(queue.front());
    queue.pop_front();  // before running: work may post or pump again
    work();
    ++ran;
  }
  return ran;
}

void PumpMessages() {
  // A copy, so that a step may replace itself while it runs.
  const PumpWork step = pump_detail::CurrentThreadPump().step;
  if (step) {
    step();
  } else {
    RunPostedWork();
  }
}

PumpWork SetPumpStep(PumpWork step) {
  return std::exchange(pump_detail::CurrentThreadPump().step, std::move(step));
}

std::size_t PendingWork() { return pump_detail::CurrentThreadPump().queue.size(); }

}  // namespace vp
