// vox password set|get|remove USER: the password table that VoxEngine's
// passwordret reads. A password is never taken from the command line: set
// reads it from the terminal without echo, or from standard input when that
// is not a terminal.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "password_table.h"
#include "vp/kit/user_name.h"

namespace vox {
namespace {

using vp::voxbridge::GetPassword;
using vp::voxbridge::PasswordRemoval;
using vp::voxbridge::RemovePassword;
using vp::voxbridge::SetPassword;

// Turns the terminal's echo off while it lives.
class EchoOff {
 public:
  // When tcgetattr fails, active_ stays false and the destructor leaves the terminal alone, since
  // saved_ then holds no settings to put back.
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    // The change goes into a copy, so that saved_ keeps the settings the destructor restores.
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input not yet read, so keys typed while echo was still on do not become
    // part of the password.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  // A copy would restore the terminal when it is destroyed, while the first object still expects
  // echo to be off.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// One line of standard input without its line end; empty when there is none.
std::optional<std::string> ReadPassword(const std::string& user) {
  std::string line;
  if (::isatty(STDIN_FILENO) == 1) {
    // The prompt goes to standard error, which keeps standard output for results, one JSON object
    // per line with --json.
    std::fputs(("Password for " + user + ": ").c_str(), stderr);
    std::fflush(stderr);
    // Lives to the end of this block, so echo comes back on the early return for end of input too.
    const EchoOff echo_off(STDIN_FILENO);
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // The user's Enter was not echoed, so the line is ended here.
    std::fputs("\n", stderr);
    if (!got) return std::nullopt;
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  // getline drops only the "\n": a line "s3cret\r\n" arrives as "s3cret\r" and leaves as "s3cret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int Fail(Output& out, const std::string& message) {
  out.Error("password", message);
  return kExitError;
}

int RunSet(Output& out, const std::string& user) {
  const std::optional<std::string> password = ReadPassword(user);
  // End of input and an empty line are both refused here, before the table is touched.
  if (!password || password->empty()) return Fail(out, "no password given");
  std::string why;
  if (!SetPassword(user, *password, &why)) return Fail(out, why);
  out.Result({{"command", "password"}, {"action", "set"}, {"user", user}, {"stored", true}},
             user + ": password stored");
  return kExitOk;
}

int RunGet(Output& out, const std::string& user) {
  const std::optional<std::string> password = GetPassword(user);
  if (!password) {
    out.Result({{"command", "password"}, {"action", "get"}, {"user", user}, {"found", false}},
               user + ": no password stored");
    return kExitRefused;
  }
  // Asked for explicitly: printed even with --quiet.
  if (out.json()) {
    out.Result({{"command", "password"}, {"action", "get"}, {"user", user}, {"found", true}, {"password", *password}}, "");
  } else {
    std::fputs((*password + "\n").c_str(), stdout);
  }
  return kExitOk;
}

// A user without an entry is no failure here, unlike in RunGet: removing the same user twice exits
// with kExitOk both times, and "removed" tells the two apart.
int RunRemove(Output& out, const std::string& user) {
  std::string why;
  switch (RemovePassword(user, &why)) {
    case PasswordRemoval::kFailed:
      return Fail(out, why);
    case PasswordRemoval::kNotStored:
      out.Result({{"command", "password"}, {"action", "remove"}, {"user", user}, {"removed", false}},
                 user + ": no password stored");
      return kExitOk;
    case PasswordRemoval::kRemoved:
      break;
  }
  out.Result({{"command", "password"}, {"action", "remove"}, {"user", user}, {"removed", true}},
             user + ": password removed");
  return kExitOk;
}

}  // namespace

Command AddPasswordCommand(CLI::App& parent) {
  // The options write into these strings during parsing and the returned function reads them
  // later, both after this function has returned. Shared ownership keeps them alive; plain locals
  // would dangle.
  auto action = std::make_shared<std::string>();
  auto user = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "password",
      "Manage the password table that applications read through VoxEngine's passwordret. "
      "set reads the password from the terminal (without echo) or from standard input, never from the command line.");
  app->add_option("ACTION", *action, "set, get or remove")->required()->check(CLI::IsMember({"set", "get", "remove"}));
  app->add_option("USER", *user, "The user")->required();
  return {app, [action, user](Output& out) {
            // The actions get the name CheckUserName returns, not the argument as typed.
            const vp::kit::Result<std::string> name = vp::kit::CheckUserName(*user);
            if (!name) return Fail(out, name.error().reason);
            if (*action == "set") return RunSet(out, *name);
            if (*action == "get") return RunGet(out, *name);
            // IsMember let only three words through, so what is left is "remove".
            return RunRemove(out, *name);
          }};
}

}  // namespace vox
