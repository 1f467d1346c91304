#pragma once
// A private home for each test, and running vox in it.

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vox_process.h"
#include "vp/testing/gsm_speech.h"
#include "vp/testing/scoped_test_home.h"

namespace vox::testing {

// Real speech of one speaker (Debian package asterisk-core-sounds-en-wav, 8 kHz).
inline std::string Speech(const std::string& prompt) {
  return "/usr/share/asterisk/sounds/en_US_f_Allison/" + prompt + ".wav";
}

// The same speaker in Spanish (Debian package asterisk-core-sounds-es-wav, 8 kHz).
inline std::string SpanishSpeech(const std::string& prompt) {
  return "/usr/share/asterisk/sounds/es_MX_f_Allison/" + prompt + ".wav";
}

// Another speaker, in French (Debian package asterisk-prompt-fr-armelle): raw
// GSM 6.10 at 8 kHz, which WriteGsmAsWav turns into a WAV file.
inline std::string FrenchSpeechGsm(const std::string& prompt) {
  return "/usr/share/asterisk/sounds/fr/" + prompt + ".gsm";
}

// Prompts of at least 14 s of speech each.
inline const std::vector<std::string>& LongPrompts() {
  static const std::vector<std::string> prompts{"demo-abouttotry", "demo-moreinfo",   "vm-options",
                                                "conf-usermenu",   "vm-msginstruct",  "tt-monkeys",
                                                "demo-echotest",   "conf-adminmenu"};
  return prompts;
}

// A model file the engine wrote: "mean" with 45 numbers, then "covar" with 45
// positive numbers.
inline ::testing::AssertionResult IsValidModelFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return ::testing::AssertionFailure() << path << " does not exist";
  for (const char* label : {"mean", "covar"}) {
    std::string line;
    if (!std::getline(in, line)) return ::testing::AssertionFailure() << path << ": no " << label << " line";
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first != label) return ::testing::AssertionFailure() << path << ": expected " << label << ", got " << first;
    int count = 0;
    double value = 0;
    while (fields >> value) {
      if (!std::isfinite(value) || (first == "covar" && value <= 0)) {
        return ::testing::AssertionFailure() << path << ": bad " << label << " value " << value;
      }
      ++count;
    }
    if (!fields.eof() || count != 45) {
      return ::testing::AssertionFailure() << path << ": " << count << " " << label << " values";
    }
  }
  return ::testing::AssertionSuccess();
}

class VoxTest : public ::testing::Test {
 public:
  VoxTest() {
    std::filesystem::create_directories(home_.Path("home"));
    std::filesystem::create_directories(home_.Path("logs"));
    std::filesystem::create_directories(home_.Path("recordings"));
  }

  VoxResult Vox(const std::vector<std::string>& args, const std::string& stdin_file = "/dev/null") {
    return Start(args, stdin_file)->Wait();
  }
  std::unique_ptr<VoxProcess> Start(const std::vector<std::string>& args, const std::string& stdin_file = "/dev/null") {
    return std::make_unique<VoxProcess>(args, home_.Path("logs"), "run" + std::to_string(runs_++), stdin_file);
  }

  void SetUpKit() {
    const VoxResult result = Vox({"--quiet", "setup"});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  std::string Work(const std::string& relative = "") const {
    return home_.Path("system/Vocaproof") + (relative.empty() ? "" : "/" + relative);
  }
  // A file in the test's recordings folder.
  std::string Recording(const std::string& name) const { return home_.Path("recordings/" + name); }

  // The users as vox users --json lists them.
  std::vector<nlohmann::json> Users() {
    const VoxResult result = Vox({"users", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.JsonLines();
  }

  // The first `seconds` of a speech prompt as a new WAV file.
  void WriteSpeechExcerpt(const std::string& prompt, double seconds, const std::string& path) {
    SF_INFO in_info{};
    SNDFILE* in = sf_open(Speech(prompt).c_str(), SFM_READ, &in_info);
    ASSERT_NE(in, nullptr) << Speech(prompt) << " (package asterisk-core-sounds-en-wav)";
    std::vector<short> samples(static_cast<std::size_t>(seconds * in_info.samplerate));
    samples.resize(static_cast<std::size_t>(sf_read_short(in, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(in);
    SF_INFO out_info = in_info;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &out_info);
    ASSERT_NE(out, nullptr);
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
  }

  // A raw GSM 6.10 file (8 kHz mono, headerless) as a 16-bit WAV file.
  void WriteGsmAsWav(const std::string& gsm, const std::string& path) { vp::testing::WriteGsmAsWav(gsm, path); }

  vp::testing::ScopedTestHome home_;

 private:
  int runs_ = 0;
};

}  // namespace vox::testing
