#pragma once
// Makes writes fail part-way: a lowered file-size limit for the process.

#include <signal.h>
#include <sys/resource.h>

namespace vp::testing {

// Lowers the soft file-size limit (RLIMIT_FSIZE) to limit_bytes and ignores
// SIGXFSZ, so that a write beyond the limit fails with EFBIG instead of
// ending the process. The old limit and signal handler come back when the
// object goes. active() tells whether the limit could be set.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit_bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0) return;
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_limit_;
    lowered.rlim_cur = limit_bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    restore_ = true;
  }
  ~ScopedFileSizeLimit() {
    if (!restore_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit saved_limit_{};
  sighandler_t saved_handler_ = SIG_DFL;
  bool active_ = false;
  bool restore_ = false;
};

}  // namespace vp::testing
