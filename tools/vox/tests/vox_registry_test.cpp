// vox export and vox import: users out to the engine's XML registry and back,
// with text and JSON results and the exit statuses of skipped entries and errors.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST_F(VoxTest, ExportsAndImportsTheUsersThroughARegistry) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const VoxResult enrolled = Vox({"enrol", "alice", Speech("demo-abouttotry")});
  ASSERT_EQ(enrolled.status, 0) << enrolled.out << enrolled.err;
  fs::copy_file(Speech("demo-moreinfo"), Recording("probe.wav"));
  const VoxResult before = Vox({"--json", "verify", "--scorer", "kit", "alice", Recording("probe.wav")});
  ASSERT_NE(before.status, 2) << before.out << before.err;

  const std::string xml = home_.Path("out/users.xml");
  fs::create_directories(home_.Path("out"));
  const VoxResult exported = Vox({"export", xml});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "exported 1 user to " + xml + "\n");
  EXPECT_TRUE(fs::is_directory(home_.Path("out/users-files")));

  ASSERT_EQ(Vox({"remove", "alice"}).status, 0);
  const VoxResult imported = Vox({"--json", "import", xml});
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const nlohmann::json result = imported.JsonLines().back();
  EXPECT_EQ(result.at("command"), "import");
  EXPECT_EQ(result.at("users"), 1);
  EXPECT_EQ(result.at("recordings"), 1);
  EXPECT_TRUE(result.at("skipped").empty());
  const VoxResult after = Vox({"--json", "verify", "--scorer", "kit", "alice", Recording("probe.wav")});
  ASSERT_EQ(after.status, before.status) << after.out << after.err;
  EXPECT_EQ(after.JsonLines().back().at("score"), before.JsonLines().back().at("score"));

  // A user already enrolled is skipped: exit 1, saying so.
  const VoxResult again = Vox({"import", xml});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "skipped alice: " + xml + ": already in the store\nimported 0 users (0 recordings) from " + xml +
                           "\n");

  // What is not a registry, and a registry that cannot be written, are errors.
  std::ofstream(Recording("bad.xml")) << "<SAS><User>";
  const VoxResult bad = Vox({"--json", "import", Recording("bad.xml")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.JsonLines().back().at("error").get<std::string>(), HasSubstr("not well-formed XML"));
  const VoxResult unwritable = Vox({"export", home_.Path("missing/users.xml")});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_THAT(unwritable.err, HasSubstr("cannot write the registry"));
}

}  // namespace
}  // namespace vox::testing
