// The engine object's methods never throw, not even when memory runs out.
//
// This program replaces the global operator new with one that throws
// std::bad_alloc while a FailingAllocations object lives on the calling
// thread; it is a program of its own so that no other test runs with it.

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "vp/control/VocaproofCtrl.h"
#include "vp/testing/control_fixtures.h"

namespace {

thread_local bool t_allocations_fail = false;

// While alive, every operator new on this thread throws std::bad_alloc.
class FailingAllocations {
 public:
  FailingAllocations() { t_allocations_fail = true; }
  ~FailingAllocations() { t_allocations_fail = false; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  if (!t_allocations_fail) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

TEST(ControlAllocationTest, EveryMethodReturnsAResultWhenMemoryRunsOut) {
  ScopedTestHome home;
  CVocaproofCtrl ctrl;
  const std::string users = home.Path("users.xml");
  WriteText(users,
            "<SAS><User><Id>a</Id>"
            "<TrainFile><Filename>/w/train/a1.text</Filename><CRC>11</CRC></TrainFile>"
            "<TrainFile><Filename>/w/train/a2.text</Filename><CRC>12</CRC></TrainFile></User>"
            "<User><Id>b</Id>"
            "<TrainFile><Filename>/w/train/b1.text</Filename><CRC>21</CRC></TrainFile></User></SAS>");
  ASSERT_EQ(ctrl.LoadConfig(users), 1);
  ASSERT_EQ(ctrl.SetPath("/a/working/path/longer/than/a/short/string"), 1);
  const std::string path_before = ctrl.Path();
  // Every argument is made before allocations fail.
  const std::string wave = home.Path("none.wav");
  const std::string saved = home.Path("saved.xml");
  const std::string longer_path(100, 'x');
  const std::string a = "a", b = "b", a1 = "/w/train/a1.text";

  long set_path = -9, remove_train = -9, remove_user = -9, add_train = -9, save = -9, load = -9;
  double eval = -9.0;
  bool threw = false;
  {
    const FailingAllocations failing;
    try {
      set_path = ctrl.SetPath(longer_path);
      remove_train = ctrl.RemoveTrain(a, a1);
      remove_user = ctrl.RemoveUser(b);
      add_train = ctrl.AddTrain(a, wave);
      eval = ctrl.DoEval(a, wave);
      save = ctrl.SaveConfig(saved);
      load = ctrl.LoadConfig(users);
    } catch (...) {
      threw = true;  // reported below, once allocations work again
    }
  }
  ASSERT_FALSE(threw);
  EXPECT_EQ(set_path, 0);
  EXPECT_EQ(ctrl.Path(), path_before) << "a failed SetPath keeps the path";
  // Removing needs no memory: these two do their work.
  EXPECT_EQ(remove_train, 1);
  EXPECT_EQ(remove_user, 1);
  EXPECT_EQ(add_train, 0);
  EXPECT_EQ(eval, 0.0);
  EXPECT_EQ(save, 0);
  EXPECT_EQ(load, 0);
  EXPECT_EQ(vp::testing::Describe(ctrl.Users()), "a[/w/train/a2.text=12]") << "a failed LoadConfig adds nothing";
}

}  // namespace
