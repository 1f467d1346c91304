// The program folder is the real executable's folder, also when the program
// is started through a symbolic link; kit paths join it with "/".

#include <stdio.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "program_folder.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using vp::testing::ScopedTestHome;

struct PipeCloser {
  void operator()(FILE* pipe) const { ::pclose(pipe); }
};

// The first line the program prints, started through /bin/sh -c with the
// path quoted.
std::string FirstLineOf(const std::string& program) {
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(("'" + program + "'").c_str(), "r"));
  if (!pipe) return {};
  std::array<char, 4096> line{};
  if (::fgets(line.data(), line.size(), pipe.get()) == nullptr) return {};
  std::string text(line.data());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(ProgramFolderTest, IsTheFolderOfTheRealExecutableBehindALink) {
  ScopedTestHome home;
  const std::filesystem::path real = std::filesystem::canonical(VP_PRINT_PROGRAM_FOLDER);
  std::filesystem::create_directories(home.Path("bin"));
  const std::string link = home.Path("bin/Startdesk");
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(FirstLineOf(link), real.parent_path().string());
  EXPECT_EQ(FirstLineOf(real.string()), real.parent_path().string());
}

TEST(ProgramFolderTest, KitPathsJoinWithOneSlash) {
  struct Case {
    std::string folder, relative, path;
  };
  const Case cases[] = {
      {"/opt/kit", "/Requirements/Requirements.txt", "/opt/kit/Requirements/Requirements.txt"},
      {"/opt/kit/", "/Requirements/Requirements.txt", "/opt/kit/Requirements/Requirements.txt"},
      {"/opt/kit//", "/PME/Index.htm", "/opt/kit/PME/Index.htm"},
      {"/opt/my kit", "/World Languages Samples/ClientDLL/Potuguese/",
       "/opt/my kit/World Languages Samples/ClientDLL/Potuguese/"},
      {"/", "/tenreasons/index.htm", "/tenreasons/index.htm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp::panel::KitPath(c.folder, c.relative), c.path) << c.folder;
  }
}

}  // namespace
