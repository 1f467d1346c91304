#pragma once
// A private world for VoxEngine tests: a test home, a copy of Voxbridge.so in
// its own folder (where the copies of recordings go), registered in the
// test's class registry together with an engine: the stand-in engine that logs
// its calls (see stand_in_engine.cpp), or none.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/platform/class_registry.h"
#include "vp/platform/module.h"
#include "vp/testing/scoped_test_home.h"
#include "vp/vocaproof/vocaproof_ids.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::voxbridge::testing {

// Sets environment variables for the life of the object and unsets them again.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }
  void Set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
  }

 private:
  std::vector<std::string> names_;
};

class VoxEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(LibraryFolder());
    std::filesystem::create_directories(home_.Path("system"));
    std::filesystem::copy_file(VP_VOXBRIDGE_MODULE, LibraryFolder() + "/Voxbridge.so");
    std::shared_ptr<Module> module;
    ASSERT_EQ(Module::Load(LibraryFolder() + "/Voxbridge.so", module), Status::kOk);
    ASSERT_EQ(module->RegisterServer(), Status::kOk);
    RegisterEngine(VP_STAND_IN_ENGINE);
    env_.Set("VP_STAND_IN_LOG", home_.Path("engine-calls.log"));
  }

  static void RegisterEngine(const std::string& library) {
    ASSERT_EQ(UpdateClassRegistry([&](ClassRegistry& registry) {
                ClassEntry engine;
                engine.clsid = vocaproof::kClsidControl;
                engine.library = library;
                engine.threading_model = "Apartment";
                registry.Put(engine);
                return true;
              }),
              Status::kOk);
  }
  static void UnregisterEngine() {
    ASSERT_EQ(UpdateClassRegistry([](ClassRegistry& registry) { return registry.RemoveClass(vocaproof::kClsidControl); }),
              Status::kOk);
  }

  Ref<IVoxEngineDual> CreateVoxEngine() {
    Ref<IVoxEngineDual> vox;
    std::string why;
    EXPECT_EQ(CreateObject(kProgIdVoxEngine, vox, &why), Status::kOk) << why;
    return vox;
  }

  // What the stand-in engine should answer for DISPID dispid ("i:1", "d:0.5", "e:<status>:<message>").
  void EngineAnswers(DispId dispid, const std::string& answer) {
    env_.Set("VP_STAND_IN_RESULT_" + std::to_string(dispid), answer);
  }
  void EngineFires(DispId dispid, const std::string& values) {
    env_.Set("VP_STAND_IN_EVENTS_" + std::to_string(dispid), values);
  }

  // The stand-in engine's calls so far, one "<dispid>|<arg>|<arg>" each.
  std::vector<std::string> EngineCalls() const {
    std::vector<std::string> lines;
    std::ifstream log(home_.Path("engine-calls.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // Below the test's HOME, so that it counts as the user's own folder and the
  // copies of recordings go there.
  std::string LibraryFolder() const { return home_.Path("home/lib"); }
  std::string SystemFolder() const { return home_.Path("system"); }

  vp::testing::ScopedTestHome home_;
  ScopedEnvironment env_;
};

}  // namespace vp::voxbridge::testing
