#pragma once
// Runs the vox program as a separate process, as a user would, with the
// test's environment; standard output and error go to files so that many
// processes may run at once.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vp/testing/scoped_test_home.h"

extern char** environ;

namespace vox::testing {

struct VoxResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;

  // Every line of standard output as JSON (throws on one that is not).
  std::vector<nlohmann::json> JsonLines() const {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = out.find('\n', start);
      lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
};

class VoxProcess {
 public:
  // Starts VOX_PROGRAM with args; output files are named after tag inside folder.
  VoxProcess(const std::vector<std::string>& args, const std::string& folder, const std::string& tag,
             const std::string& stdin_file = "/dev/null")
      : out_path_(folder + "/" + tag + ".out"), err_path_(folder + "/" + tag + ".err") {
    std::vector<std::string> argv_text{VOX_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  }
  VoxProcess(const VoxProcess&) = delete;
  VoxProcess& operator=(const VoxProcess&) = delete;
  ~VoxProcess() {
    if (pid_ > 0) Wait();
  }

  // The running process (until Wait).
  pid_t pid() const { return pid_; }

  VoxResult Wait() {
    VoxResult result;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = vp::testing::ReadText(out_path_);
    result.err = vp::testing::ReadText(err_path_);
    return result;
  }

 private:
  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
};

}  // namespace vox::testing
