#pragma once
// Outgoing events of a component: sinks are advised and unadvised, and firing an
// event calls every connected sink synchronously on the calling thread, in the
// order the sinks were advised.
//
// The list of sinks is copied before each firing, so a sink may advise or
// unadvise (itself or others) from inside its handler without invalidating the
// loop; a sink unadvised during a firing still receives that one event.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vp {

template <class Sink>
class ConnectionPoint {
 public:
  using Cookie = std::uint32_t;

  // Connects sink; returns the cookie that Unadvise takes (never 0).
  Cookie Advise(std::shared_ptr<Sink> sink) {
    const Cookie cookie = ++last_cookie_;
    sinks_.emplace_back(cookie, std::move(sink));
    return cookie;
  }

  // Disconnects the sink of cookie; false when no such sink is connected.
  bool Unadvise(Cookie cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first == cookie) {
        sinks_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Calls (sink.*member)(args...) on every connected sink.
  template <class Member, class... Args>
  void Fire(Member member, const Args&... args) const {
    const auto snapshot = sinks_;
    for (const auto& [cookie, sink] : snapshot) {
      ((*sink).*member)(args...);
    }
  }

  std::size_t size() const { return sinks_.size(); }

 private:
  std::vector<std::pair<Cookie, std::shared_ptr<Sink>>> sinks_;
  Cookie last_cookie_ = 0;
};

}  // namespace vp
