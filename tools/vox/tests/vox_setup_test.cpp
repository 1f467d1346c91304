// vox setup prepares the kit once and again; --check reports each item.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vox_fixture.h"
#include "vp/testing/file_capture_device.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

// item -> whether it is ok, from vox setup --check --json.
std::map<std::string, bool> CheckedItems(const VoxResult& result) {
  std::map<std::string, bool> items;
  for (const nlohmann::json& line : result.JsonLines()) items[line.at("item")] = line.at("ok");
  return items;
}

TEST_F(VoxTest, SetupPreparesTheKitAndRepeatsSafely) {
  const VoxResult first = Vox({"setup", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(fs::is_directory(Work("train")));
  EXPECT_EQ(vp::testing::ReadText(Work("ml1.text")), vp::testing::ReadText(VP_MODEL_LIST));
  ASSERT_TRUE(fs::is_symlink(Work("vocaproof.so")));
  EXPECT_TRUE(fs::equivalent(Work("vocaproof.so"), VP_ENGINE_MODULE));
  const std::string registry = vp::testing::ReadText(home_.registry());
  EXPECT_THAT(registry, ::testing::HasSubstr("VOCAPROOF.VocaproofCtrl.1"));
  EXPECT_THAT(registry, ::testing::HasSubstr("Voxbridge.VoxEngine"));

  // A stale link from an older installation is replaced; a user's own model list is kept.
  fs::remove(Work("vocaproof.so"));
  fs::create_symlink("/nonexistent/vocaproof.so", Work("vocaproof.so"));
  vp::testing::WriteText(Work("ml1.text"), "1 speaker\n");
  const VoxResult again = Vox({"setup", "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  std::map<std::string, std::string> steps;
  for (const nlohmann::json& line : again.JsonLines()) steps[line.at("step")] = line.at("result");
  EXPECT_EQ(steps, (std::map<std::string, std::string>{{"working folder", "exists"},
                                                       {"training folder", "exists"},
                                                       {"model list", "exists"},
                                                       {"engine link", "replaced"},
                                                       {"engine", "registered"},
                                                       {"client engine", "registered"}}));
  EXPECT_TRUE(fs::equivalent(Work("vocaproof.so"), VP_ENGINE_MODULE));
  EXPECT_EQ(vp::testing::ReadText(Work("ml1.text")), "1 speaker\n");
}

TEST_F(VoxTest, CheckReportsEachItemAndChangesNothing) {
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "vox_test_no_such_device");
  const VoxResult before = Vox({"setup", "--check", "--json"});
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(CheckedItems(before), (std::map<std::string, bool>{{"engine registered", false},
                                                               {"client engine registered", false},
                                                               {"working folder", false},
                                                               {"model list", false},
                                                               {"engine link", false},
                                                               {"lock program", false},
                                                               {"capture device", false}}));
  EXPECT_FALSE(fs::exists(home_.Path("system")));
  EXPECT_FALSE(fs::exists(home_.registry()));

  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const std::vector<std::string> tree = vp::testing::ListTree(home_.Path("system"));
  const std::string registry = vp::testing::ReadText(home_.registry());
  const VoxResult text = Vox({"setup", "--check"});
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(text.out, ::testing::HasSubstr("missing  lock program"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("fix: vocaproof-locks &"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("set VOCAPROOF_CAPTURE_DEVICE"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("ok       engine registered"));
  EXPECT_EQ(vp::testing::ListTree(home_.Path("system")), tree);
  EXPECT_EQ(vp::testing::ReadText(home_.registry()), registry);

  // With the lock program running and a capture device, everything is ok.
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", nullptr);
  vp::testing::UseFileDevice(home_, vp::testing::LoadSpeech(22050, 1));
  const pid_t lock_program = ::fork();
  ASSERT_GE(lock_program, 0);
  if (lock_program == 0) {
    ::execl(VP_LOCK_PROGRAM, VP_LOCK_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string mutex = std::string("/dev/shm/") + ::getenv("VOCAPROOF_LOCK_PREFIX") + "cVoiceMutex";
  for (int i = 0; i < 200 && !fs::exists(mutex); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const VoxResult after = Vox({"setup", "--check", "--json"});
  ::kill(lock_program, SIGTERM);
  ::waitpid(lock_program, nullptr, 0);
  EXPECT_EQ(after.status, 0) << after.out;
  for (const auto& [item, ok] : CheckedItems(after)) EXPECT_TRUE(ok) << item;
}

}  // namespace
}  // namespace vox::testing
