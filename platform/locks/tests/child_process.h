#pragma once
// A forked child for the cross-process tests, talking to the test through two
// pipes one byte at a time. The child runs only simple system calls (mutex
// calls on memory mapped before the fork, read, write, pause) and ends with
// _exit; the destructor kills and reaps it if the test has not.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "vp/platform/file_io.h"

namespace vp::locks::testing {

class ChildProcess {
 public:
  // What the child sees: Send to the test, Receive from it.
  struct Channel {
    int to_parent;
    int from_parent;
    void Send(char c) const { (void)!::write(to_parent, &c, 1); }
    char Receive() const {
      char c = 0;
      return ::read(from_parent, &c, 1) == 1 ? c : '\0';
    }
  };

  explicit ChildProcess(const std::function<void(const Channel&)>& body) {
    int up[2];
    int down[2];
    if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      body(Channel{up[1], down[0]});
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_child_ = UniqueFd(up[0]);
    to_child_ = UniqueFd(down[1]);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) Kill();
  }

  pid_t pid() const { return pid_; }

  void Send(char c) const { (void)!::write(to_child_.get(), &c, 1); }

  // The child's next byte; empty if it sent none within a minute (a hung child).
  std::optional<char> Receive() const {
    pollfd ready{from_child_.get(), POLLIN, 0};
    char c = 0;
    if (::poll(&ready, 1, 60'000) != 1 || ::read(from_child_.get(), &c, 1) != 1) return std::nullopt;
    return c;
  }

  // SIGKILLs and reaps the child.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Reap();
  }

  // Waits for the child to end; its wait status.
  int Reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd from_child_;
  UniqueFd to_child_;
};

}  // namespace vp::locks::testing
