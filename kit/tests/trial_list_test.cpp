// Reading trial lists: paths, comments, and the line of each mistake.

#include "trial_list.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vp/testing/scoped_test_home.h"

namespace vp::kit {
namespace {

// Sets up a lists/audio folder whose recordings hold just the four bytes RIFF. That is enough for
// parsing, which checks that a path names a regular file but accepts these without any audio in
// them.
class TrialListTest : public ::testing::Test {
 protected:
  TrialListTest() {
    std::filesystem::create_directories(home_.Path("lists/audio"));
    for (const char* name : {"a.wav", "b.wav", "c.wav", "my take.wav"}) {
      vp::testing::WriteText(home_.Path("lists/audio/") + name, "RIFF");
    }
  }
  std::string Folder() const { return home_.Path("lists"); }
  std::string Audio(const std::string& name) const { return home_.Path("lists/audio/" + name); }

  vp::testing::ScopedTestHome home_;
};

TEST_F(TrialListTest, ReadsTrialsWithPathsRelativeToTheList) {
  const std::string text =
      "# enrolment\ttest\tlabel\n"
      "\n"
      "audio/a.wav,audio/b.wav\taudio/c.wav\ttarget\r\n"
      "   \t \n"
      "  # an indented comment\n"
      "audio/a.wav,audio/b.wav\t" + Audio("my take.wav") + "\tnontarget";
  std::string why;
  const std::optional<std::vector<TrialLine>> trials = ParseTrialList(text, Folder(), &why);
  ASSERT_TRUE(trials) << why;
  ASSERT_EQ(trials->size(), 2u);
  EXPECT_EQ((*trials)[0].line, 3);
  EXPECT_EQ((*trials)[0].enrolment, (std::vector<std::string>{Audio("a.wav"), Audio("b.wav")}));
  EXPECT_EQ((*trials)[0].test, Audio("c.wav"));
  EXPECT_TRUE((*trials)[0].target);
  EXPECT_EQ((*trials)[1].line, 6);
  EXPECT_EQ((*trials)[1].test, Audio("my take.wav"));
  EXPECT_FALSE((*trials)[1].target);
}

TEST_F(TrialListTest, AByteOrderMarkAtTheStartIsSkipped) {
  std::string why;
  // The literal is split after \xBF because a hex escape takes in as many hex digits as follow,
  // and the a of audio is one. If the three mark bytes were not skipped, they would become part of
  // the first path, which would then name no file.
  const auto trials = ParseTrialList("\xEF\xBB\xBF" "audio/a.wav\taudio/b.wav\ttarget\n", Folder(), &why);
  ASSERT_TRUE(trials) << why;
  EXPECT_EQ((*trials)[0].enrolment, std::vector<std::string>{Audio("a.wav")});
}

TEST_F(TrialListTest, NamesTheLineOfEachMistake) {
  // Labels are matched with case, a trailing comma leaves an empty item, and a list without a
  // trial is an error rather than an empty result.
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"TwoColumns", "audio/a.wav\taudio/b.wav\ttarget\n# fine so far\naudio/a.wav\taudio/b.wav\n",
       "line 3: expected 3 tab-separated columns"},
      {"SpacesInsteadOfTabs", "audio/a.wav audio/b.wav target\n", "line 1: expected 3 tab-separated columns"},
      {"FourColumns", "audio/a.wav\taudio/b.wav\ttarget\textra\n", "found 4"},
      {"UnknownLabel", "audio/a.wav\taudio/b.wav\ttarget\naudio/a.wav\taudio/c.wav\tTarget\n",
       "line 2: unknown label 'Target' (target or nontarget)"},
      {"MissingEnrolmentFile", "audio/a.wav,audio/none.wav\taudio/b.wav\ttarget\n",
       "line 1: recording not found: "},
      {"MissingTestFile", "\naudio/a.wav\taudio/none.wav\tnontarget\n", "line 2: recording not found: "},
      {"FolderAsTest", "audio/a.wav\taudio\ttarget\n", "audio is a folder; a recording must be a regular file"},
      {"DeviceAsEnrolment", "/dev/zero\taudio/a.wav\ttarget\n",
       "line 1: recording /dev/zero is a character device, not a file with an end; a recording must be a regular "
       "file"},
      {"EmptyEnrolmentItem", "audio/a.wav,\taudio/b.wav\ttarget\n", "line 1: an empty recording path"},
      {"OnlyComments", "# nothing\n\n", "the list holds no trial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(ParseTrialList(c.text, Folder(), &why));
    // A substring is compared because the messages for missing files go on with a path that
    // depends on the test home.
    EXPECT_THAT(why, ::testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vp::kit
