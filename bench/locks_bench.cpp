// Cost of the named mutexes.
//
//   (a) uncontended: Wait(0) and Release on a mutex nobody else holds, the
//       client's path when no other process is enrolling or verifying
//       (goal: under 10 microseconds a pair);
//   (b) held elsewhere: another process holds the mutex for 5 s while this
//       one calls Wait(10 ms) in a loop, as the client does between its
//       message-pump steps. Reports the CPU time this process used as a
//       share of one core (cpu_percent, from getrusage; goal under 5 %) and
//       the number of waits.
//
// The mutexes get names of their own ($VOCAPROOF_LOCK_PREFIX), so that the
// program never meets a running lock program.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "vp/locks/named_mutex.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPollWait{10};
constexpr auto kHeldFor = std::chrono::seconds(5);

// The mutex under test: created and opened under a prefix of this process.
struct BenchMutex {
  BenchMutex() {
    ::setenv("VOCAPROOF_LOCK_PREFIX", ("locks-bench." + std::to_string(::getpid()) + ".").c_str(), 1);
    owner = vp::locks::NamedMutexOwner::Create(vp::locks::kVoiceMutex);
    handle = vp::locks::NamedMutexHandle::Open(vp::locks::kVoiceMutex);
  }
  std::optional<vp::locks::NamedMutexOwner> owner;
  vp::locks::NamedMutexHandle handle;
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_UncontendedWaitRelease(benchmark::State& state) {
  BenchMutex mutex;
  if (!mutex.handle) {
    state.SkipWithError("cannot create the mutex");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(mutex.handle.Wait(milliseconds(0)));
    mutex.handle.Release();
  }
}
BENCHMARK(BM_UncontendedWaitRelease);

void BM_WaitWhileHeldByAnotherProcess(benchmark::State& state) {
  BenchMutex mutex;
  if (!mutex.handle) {
    state.SkipWithError("cannot create the mutex");
    return;
  }
  int ready[2];
  if (::pipe(ready) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t holder = ::fork();
  if (holder == 0) {
    const char locked = mutex.handle.Wait(milliseconds(0)) == vp::locks::kWaitObject0 ? 'L' : 'F';
    (void)!::write(ready[1], &locked, 1);
    ::pause();
    ::_exit(0);
  }
  char locked = 0;
  const bool held = ::read(ready[0], &locked, 1) == 1 && locked == 'L';
  ::close(ready[0]);
  ::close(ready[1]);

  double cpu_percent = 0;
  long waits = 0;
  for (auto _ : state) {
    if (!held) {
      state.SkipWithError("the other process could not take the mutex");
      break;
    }
    const double cpu_before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kHeldFor) {
      if (mutex.handle.Wait(kPollWait) != vp::locks::kWaitTimeout) {
        state.SkipWithError("the wait did not time out");
        break;
      }
      ++waits;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    cpu_percent = 100.0 * (CpuSeconds() - cpu_before) / wall.count();
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  state.counters["cpu_percent"] = cpu_percent;
  state.counters["waits"] = static_cast<double>(waits);
}
BENCHMARK(BM_WaitWhileHeldByAnotherProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
