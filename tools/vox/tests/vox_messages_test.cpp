// What vox says about itself and about an environment it cannot work in: its
// version, the command of a usage error, no absolute home, a configuration
// folder that is a file, a password store others can read.

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vp::testing::ScopedTestHome;

// The version the package is built with, as CPack was configured.
std::string PackageVersion() {
  const std::string config = vp::testing::ReadText(VP_CPACK_CONFIG);
  std::smatch match;
  if (!std::regex_search(config, match, std::regex("set\\(CPACK_PACKAGE_VERSION \"([^\"]*)\"\\)"))) return {};
  return match[1];
}

TEST_F(VoxTest, VersionIsThePackagesAndComesAsJsonWhenAsked) {
  const std::string package = PackageVersion();
  ASSERT_FALSE(package.empty()) << VP_CPACK_CONFIG;
  const VoxResult text = Vox({"--version"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, package + "\n");

  const VoxResult json = Vox({"--json", "--version"});
  EXPECT_EQ(json.status, 0);
  ASSERT_NO_THROW(json.JsonLines()) << json.out;
  EXPECT_EQ(json.JsonLines(), std::vector<nlohmann::json>({{{"program", "vox"}, {"version", package}}}));
}

TEST_F(VoxTest, AJsonUsageErrorNamesItsCommand) {
  const VoxResult result = Vox({"--json", "verify", "alice", "--threshold", "150", Speech("vm-options")});
  EXPECT_EQ(result.status, 2);
  ASSERT_NO_THROW(result.JsonLines()) << result.out;
  ASSERT_EQ(result.JsonLines().size(), 1u) << result.out;
  EXPECT_EQ(result.JsonLines()[0].at("command"), "verify");
  EXPECT_THAT(result.err, HasSubstr("vox verify: "));
}

// Without an absolute HOME (and with relative XDG folders, which count as
// unset) there is no system directory: a clear error, and nothing is made in
// the current directory or in the root.
TEST_F(VoxTest, NoAbsoluteHomeIsAnErrorAndCreatesNothing) {
  const std::string relative = home_.root().filename().string() + "-relative";
  struct Case {
    const char* name;
    const char* home;  // null: unset
    const char* xdg;   // XDG_DATA_HOME and XDG_CONFIG_HOME; null: unset
  };
  const Case cases[] = {
      {"unset", nullptr, nullptr},
      {"empty", "", ""},
      {"relative", relative.c_str(), nullptr},
      {"relative XDG too", relative.c_str(), relative.c_str()},
  };
  const bool root_had_local = fs::exists("/.local");
  const bool root_had_config = fs::exists("/.config");
  vp::testing::WriteText(Recording("password"), "s3cret\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", nullptr);
    ScopedTestHome::Set("VOCAPROOF_CLASS_REGISTRY", nullptr);
    ScopedTestHome::Set("HOME", c.home);
    ScopedTestHome::Set("XDG_DATA_HOME", c.xdg);
    ScopedTestHome::Set("XDG_CONFIG_HOME", c.xdg);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"setup"}, {"users"}, {"password", "set", "alice"}}) {
      SCOPED_TRACE(args[0]);
      const VoxResult result = Vox(args, Recording("password"));
      EXPECT_EQ(result.status, 2) << result.out << result.err;
      EXPECT_THAT(result.err, HasSubstr("HOME is not set to an absolute path"));
    }
    EXPECT_FALSE(fs::exists(relative)) << "nothing below the current directory";
  }
  EXPECT_EQ(fs::exists("/.local"), root_had_local) << "nothing in the root";
  EXPECT_EQ(fs::exists("/.config"), root_had_config);
}

TEST_F(VoxTest, AConfigurationFolderThatIsAFileIsNamedWhenRegistrationFails) {
  const std::string file = home_.Path("config-file");
  vp::testing::WriteText(file, "not a folder\n");
  ScopedTestHome::Set("VOCAPROOF_CLASS_REGISTRY", nullptr);
  ScopedTestHome::Set("XDG_CONFIG_HOME", file.c_str());
  const VoxResult result = Vox({"setup"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("class registry " + file + "/vocaproof/classes.xml: " + file + ": Not a directory"));
}

// A password is never written into a store that others can read: vox says
// why and what makes the store usable, and the file stays as it was.
TEST_F(VoxTest, PasswordSetRefusesAStoreOthersCanRead) {
  const std::string store = home_.Path("config/Talvoren/settings.ini");
  fs::create_directories(fs::path(store).parent_path());
  const std::string original = "[Passwords]\nTotal=0\n";
  vp::testing::WriteText(store, original);
  ASSERT_EQ(::chmod(store.c_str(), 0644), 0);
  vp::testing::WriteText(Recording("password"), "s3cret\n");

  const VoxResult set = Vox({"password", "set", "alice"}, Recording("password"));
  EXPECT_EQ(set.status, 2);
  EXPECT_THAT(set.err, HasSubstr(store + " may be read or written by group or others: not trusted"));
  EXPECT_THAT(set.err, HasSubstr("chmod 600"));
  EXPECT_EQ(vp::testing::ReadText(store), original);
  struct stat info {};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
  const VoxResult again = Vox({"password", "set", "alice"}, Recording("password"));
  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace vox::testing
