#include "vp/platform/connection_point.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vp {
namespace {

class IEvents {
 public:
  virtual ~IEvents() = default;
  virtual void Progress(long value) = 0;
};

class Sink final : public IEvents {
 public:
  Sink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void Progress(long value) override {
    log_.push_back(name_ + ":" + std::to_string(value));
    if (on_event) on_event();
  }
  std::function<void()> on_event;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(ConnectionPointTest, FiresInAdviseOrderAndStopsAfterUnadvise) {
  std::vector<std::string> log;
  ConnectionPoint<IEvents> point;
  const auto a = point.Advise(std::make_shared<Sink>("a", log));
  const auto b = point.Advise(std::make_shared<Sink>("b", log));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  point.Fire(&IEvents::Progress, 30L);
  EXPECT_TRUE(point.Unadvise(a));
  EXPECT_FALSE(point.Unadvise(a));
  point.Fire(&IEvents::Progress, 70L);
  EXPECT_EQ(log, (std::vector<std::string>{"a:30", "b:30", "b:70"}));
}

TEST(ConnectionPointTest, UnadviseAndAdviseDuringAFiring) {
  std::vector<std::string> log;
  ConnectionPoint<IEvents> point;
  auto a = std::make_shared<Sink>("a", log);
  auto b = std::make_shared<Sink>("b", log);
  auto c = std::make_shared<Sink>("c", log);
  const auto cookie_a = point.Advise(a);
  ConnectionPoint<IEvents>::Cookie cookie_b = 0;
  // a unadvises itself and b, and advises c, while the first event is delivered.
  a->on_event = [&] {
    point.Unadvise(cookie_a);
    point.Unadvise(cookie_b);
    point.Advise(c);
  };
  cookie_b = point.Advise(b);
  a.reset();  // the connection point keeps the sink alive
  std::weak_ptr<Sink> weak_b = b;
  b.reset();
  point.Fire(&IEvents::Progress, 0L);
  EXPECT_TRUE(weak_b.expired());  // the firing held b only until it was done
  point.Fire(&IEvents::Progress, 100L);
  // b, unadvised before its turn, misses the event; c, advised during it, gets only the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"a:0", "c:100"}));
  EXPECT_EQ(point.size(), 1u);
}

}  // namespace
}  // namespace vp
