#pragma once
// Helpers shared by the front-end tests: a scratch folder that stands in for
// the user's folders, and small waveform files written on the spot.

#include <sndfile.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vp::test {

// A fresh temporary folder; VOCAPROOF_SYSTEM_DIR, HOME and XDG_* point into
// it while it exists. Removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vp_frontend_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch folder";
    root_ = pattern;
    for (const char* name : {"VOCAPROOF_SYSTEM_DIR", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      const std::filesystem::path folder = root_ / "env" / name;
      std::filesystem::create_directories(folder);
      setenv(name, folder.c_str(), 1);
    }
    std::filesystem::create_directories(root_ / "work");
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A path inside the work folder.
  std::string Path(const std::string& name) const { return (root_ / "work" / name).string(); }
  std::filesystem::path work() const { return root_ / "work"; }

  // The names in the work folder, hidden ones included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "work")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path root_;
};

// Writes interleaved 16-bit samples as a file of the given format.
inline void WriteShorts(const std::string& path, int rate, int channels,
                        const std::vector<short>& interleaved,
                        int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  EXPECT_EQ(sf_writef_short(file, interleaved.data(), frames), frames);
  sf_close(file);
}

struct Wave {
  SF_INFO info{};
  std::vector<short> samples;  // interleaved
};

inline Wave ReadShorts(const std::string& path) {
  Wave wave;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wave.info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return wave;
  }
  wave.samples.resize(static_cast<std::size_t>(wave.info.frames) * wave.info.channels);
  sf_readf_short(file, wave.samples.data(), wave.info.frames);
  sf_close(file);
  return wave;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace vp::test
