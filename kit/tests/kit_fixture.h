#pragma once
// A kit of its own for each test: a private home, the engine and the client
// engine registered in its class registry, and real speech to enrol.

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/kit/kit.h"
#include "vp/platform/module.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::kit::testing {

// Real speech of one speaker (Debian package asterisk-core-sounds-en-wav, 8 kHz).
inline std::string Speech(const std::string& prompt) {
  return "/usr/share/asterisk/sounds/en_US_f_Allison/" + prompt + ".wav";
}

class KitTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* module_path : {VP_ENGINE_MODULE, VP_CLIENT_MODULE}) {
      std::shared_ptr<vp::Module> module;
      std::string why;
      ASSERT_EQ(vp::Module::Load(module_path, module, &why), vp::Status::kOk) << why;
      ASSERT_EQ(module->RegisterServer(), vp::Status::kOk) << module_path;
    }
    std::filesystem::create_directories(home_.Path("recordings"));
    OpenUsersKit();
  }

  void OpenUsersKit() {
    KitOptions options;
    options.model_list = VP_MODEL_LIST;
    Result<std::unique_ptr<Kit>> kit = Kit::Open(options);
    ASSERT_TRUE(kit.ok()) << kit.error().reason;
    kit_ = std::move(*kit);
  }

  // A file in the test's recordings folder.
  std::string Recording(const std::string& name) const { return home_.Path("recordings/" + name); }

  // A copy of a speech prompt under another name: the same bytes.
  std::string CopyOf(const std::string& prompt, const std::string& name) {
    const std::string path = Recording(name);
    std::filesystem::copy_file(Speech(prompt), path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // The first `seconds` of a speech prompt as a new WAV file (new bytes, the same voice).
  std::string Excerpt(const std::string& prompt, double seconds, const std::string& name) {
    const std::string path = Recording(name);
    SF_INFO in_info{};
    SNDFILE* in = sf_open(Speech(prompt).c_str(), SFM_READ, &in_info);
    EXPECT_NE(in, nullptr) << Speech(prompt) << " (package asterisk-core-sounds-en-wav)";
    if (in == nullptr) return path;
    std::vector<short> samples(static_cast<std::size_t>(seconds * in_info.samplerate));
    samples.resize(static_cast<std::size_t>(sf_read_short(in, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(in);
    SF_INFO out_info = in_info;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &out_info);
    EXPECT_NE(out, nullptr) << path;
    if (out == nullptr) return path;
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
    return path;
  }

  Result<std::vector<EnrolResult>> Enrol(const std::string& user, const std::vector<std::string>& files) {
    return kit_->Enrol(user, files);
  }

  vp::testing::ScopedTestHome home_;
  std::unique_ptr<Kit> kit_;
};

}  // namespace vp::kit::testing
