#pragma once
// The message pump of a thread: a queue of posted work, and the
// "message-pump step" that runs it until the queue is empty.
//
// Components that wait (the client engine polling a named lock) run one pump
// step per pass, so that the application's work keeps running meanwhile. An
// application with its own main loop installs its own step instead, which
// then serves those waits (for example one that processes its toolkit's
// events):
//
//   vp::SetPumpStep([&] { app.processEvents(); vp::RunPostedWork(); });
//
// The state is per thread. It is one object per thread in the whole process,
// also across modules loaded with dlopen: the accessor is an inline function
// whose thread_local gets unique (STB_GNU_UNIQUE) binding, so every image that
// exports it (modules do; a main program when it is linked with exported
// symbols, CMake ENABLE_EXPORTS) uses the same one.

#include <deque>
#include <functional>

namespace vp {

using PumpWork = std::function<void()>;

namespace pump_detail {

struct ThreadPump {
  std::deque<PumpWork> queue;
  PumpWork step;  // empty: the built-in step
};

[[gnu::visibility("default")]] inline ThreadPump& CurrentThreadPump() {
  static thread_local ThreadPump pump;
  return pump;
}

}  // namespace pump_detail

// Queues work for the calling thread; it runs during a later pump step on
// this thread. Work must not throw.
void PostWork(PumpWork work);

// Runs queued work of the calling thread, in posting order, until the queue
// is empty (work posted meanwhile runs too). Returns how many items ran.
std::size_t RunPostedWork();

// One message-pump step of the calling thread: the installed step, or
// RunPostedWork when none is installed.
void PumpMessages();

// Installs step as the calling thread's pump step and returns the previous
// one; an empty function restores the built-in step.
PumpWork SetPumpStep(PumpWork step);

// Number of queued items of the calling thread.
std::size_t PendingWork();

}  // namespace vp
