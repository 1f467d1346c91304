#pragma once
// Outgoing events of a component: sinks are advised and unadvised, and firing an
// event calls every connected sink synchronously on the calling thread, in the
// order the sinks were advised. Sinks are held through Holder: shared_ptr for
// C++ sinks, Ref for component objects (see dispatch_connection_point.h).
//
// A sink may advise or unadvise (itself or others) from inside its handler.
// Firing walks a copy of the list taken when it began, which only keeps those
// sinks alive; each is called only if it is still connected when its turn
// comes. So a sink unadvised during a firing gets no further call from it (its
// owner may be gone by then), and a sink advised during a firing gets the
// next event, not the current one.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vp {

template <class Sink, class Holder = std::shared_ptr<Sink>>
class ConnectionPoint {
 public:
  using Cookie = std::uint32_t;

  // Connects sink; returns the cookie that Unadvise takes (never 0).
  Cookie Advise(Holder sink) {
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

  // Calls (sink.*member)(args...) on every sink connected when the firing
  // began and still connected at its turn.
  template <class Member, class... Args>
  void Fire(Member member, const Args&... args) const {
    const auto snapshot = sinks_;
    for (const auto& [cookie, sink] : snapshot) {
      if (!Connected(cookie)) continue;
      ((*sink).*member)(args...);
    }
  }

  std::size_t size() const { return sinks_.size(); }

 private:
  bool Connected(Cookie cookie) const {
    for (const auto& entry : sinks_) {
      if (entry.first == cookie) return true;
    }
    return false;
  }

  std::vector<std::pair<Cookie, Holder>> sinks_;
  Cookie last_cookie_ = 0;
};

}  // namespace vp
