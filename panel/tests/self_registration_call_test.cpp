// Calling a library's self-registration entry point: which one is called,
// what happens without one or without a loadable library, and that the
// library is unloaded afterwards.

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "self_registration_call.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using vp::panel::CallSelfRegistration;
using vp::panel::SelfRegistrationCall;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

class SelfRegistrationCallTest : public ::testing::Test {
 protected:
  SelfRegistrationCallTest() { ::setenv("VP_STAND_IN_MODULE_LOG", log_.c_str(), 1); }
  ~SelfRegistrationCallTest() override { ::unsetenv("VP_STAND_IN_MODULE_LOG"); }

  static bool Loaded(const char* path) {
    // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process. That
    // handle counts as a reference, so it is closed again; otherwise the check itself would keep
    // the library loaded.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
  }

  ScopedTestHome home_;
  // Declared after home_, which its initialiser uses.
  const std::string log_ = home_.Path("calls.log");
};

TEST_F(SelfRegistrationCallTest, CallsTheEntryPointAskedForAndUnloads) {
  EXPECT_EQ(CallSelfRegistration(VP_STAND_IN_MODULE, true), SelfRegistrationCall::kCalled);
  EXPECT_FALSE(Loaded(VP_STAND_IN_MODULE));
  // DllUnregisterServer answers a failure, which changes nothing.
  EXPECT_EQ(CallSelfRegistration(VP_STAND_IN_MODULE, false), SelfRegistrationCall::kCalled);
  EXPECT_FALSE(Loaded(VP_STAND_IN_MODULE));
  // The order of the lines shows which entry point each call reached.
  EXPECT_EQ(ReadText(log_), "register\nunregister\n");
}

TEST_F(SelfRegistrationCallTest, LibraryWithoutTheEntryPointIsLoadedAndLeftAlone) {
  // Either missing name gives kNoEntryPoint, and the library is closed on this path too.
  for (bool register_server : {true, false}) {
    EXPECT_EQ(CallSelfRegistration(VP_MODULE_WITHOUT_ENTRY_POINTS, register_server),
              SelfRegistrationCall::kNoEntryPoint);
    EXPECT_FALSE(Loaded(VP_MODULE_WITHOUT_ENTRY_POINTS));
  }
}

TEST_F(SelfRegistrationCallTest, WhatCannotBeLoadedIsSaidSo) {
  WriteText(home_.Path("text.so"), "not a library\n");
  // No such file, a text file, a folder, and the empty path, which returns before dlopen is tried.
  for (const std::string& path : {home_.Path("missing.so"), home_.Path("text.so"), home_.root().string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(CallSelfRegistration(path, true), SelfRegistrationCall::kNotLoaded);
  }
  EXPECT_EQ(ReadText(log_), "");
}

}  // namespace
