#pragma once
// A process number that certainly belongs to no running process: that of a
// child that has ended and been reaped.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vp::testing {

inline pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace vp::testing
