// The statistics cache beside a registered recording's model file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "sphericity_fixtures.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::sphericity {
namespace {

namespace fs = std::filesystem;
using testing::AsWritten;
using testing::FeatureText;
using testing::RandomRows;
using testing::ReadText;
using testing::WriteText;

// Equal here means the same bits, stricter than any tolerance: 0.0 and -0.0 differ. It works while
// RecordingStatistics holds its values within itself; a pointer member would be compared by
// address.
bool SameStatistics(const RecordingStatistics& a, const RecordingStatistics& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct timespec ModificationTime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtim;
}

void SetModificationTime(const std::string& path, const struct timespec& when) {
  // The first entry is the access time, the second the modification time; both are set, to the
  // nanosecond.
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Overwrites the file's bytes in place (same inode), keeping its size.
void OverwriteInPlace(const std::string& path, const std::string& text) {
  // Without O_TRUNC the old bytes stay until overwritten, so text must be as long as the file or
  // the old tail remains.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

class StatisticsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_text_ = FeatureText(AsWritten(RandomRows(81, 120)));
    // Other rows in a file of the same size: the digits 1 and 2 exchanged.
    second_text_ = first_text_;
    for (char& c : second_text_) {
      // The else matters: with two separate ifs, a 1 just turned into 2 would be turned back.
      if (c == '1') c = '2';
      else if (c == '2') c = '1';
    }
    ASSERT_EQ(second_text_.size(), first_text_.size());
    WriteText(features_, first_text_);
  }

  RecordingStatistics Registered() {
    std::string why;
    auto stats = RegisteredRecordingStatistics(model_, &why);
    EXPECT_TRUE(stats) << why;
    return stats.value_or(RecordingStatistics{});
  }
  RecordingStatistics Fresh() {
    std::string why;
    auto stats = ReadFeatureStatistics(features_, &why);
    EXPECT_TRUE(stats) << why;
    return stats.value_or(RecordingStatistics{});
  }

  // Members are initialised in the order of declaration, so home_ must stay ahead of the paths
  // built from it.
  vp::testing::ScopedTestHome home_;
  // No test creates this file. Its name alone leads to the feature file and the cache beside it.
  std::string model_ = home_.Path("rec.text");
  std::string features_ = home_.Path("rec.mfc");
  std::string cache_ = home_.Path("rec.sph");
  std::string first_text_;
  std::string second_text_;
};

TEST_F(StatisticsCacheTest, NamesFollowTheModelFile) {
  EXPECT_EQ(StatisticsCachePath("/w/train/alice1.text"), "/w/train/alice1.sph");
  // The dot in the folder name must not be taken for the start of an extension; a name without one
  // just gains .sph.
  EXPECT_EQ(StatisticsCachePath("/w/v1.2/alice"), "/w/v1.2/alice.sph");
  EXPECT_EQ(StatisticsCachePath("a.b.text"), "a.b.sph");
}

TEST_F(StatisticsCacheTest, TheFirstUseWritesTheCacheWithTheStatisticsOfTheFile) {
  EXPECT_FALSE(fs::exists(cache_));
  EXPECT_TRUE(SameStatistics(Registered(), Fresh()));
  EXPECT_TRUE(fs::is_regular_file(cache_));
  EXPECT_EQ(fs::status(cache_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The exact size pins the layout of the cache: a field added or removed shows here.
  EXPECT_EQ(testing::ReadText(cache_).size(), 5848u);
}

// The cache stands for the file as long as size, time, inode and device are
// those it was made from: other bytes of the same size, written in place with
// the old time put back, are not read. (The engine never writes a feature
// file in place; it renames a new one over it, which changes the inode.)
TEST_F(StatisticsCacheTest, AValidCacheIsUsedWithoutReadingTheFeatureFile) {
  const RecordingStatistics first = Registered();
  const struct timespec written = ModificationTime(features_);
  OverwriteInPlace(features_, second_text_);
  // Writing and setting times both move the inode's change time, which cannot be put back. The
  // cache must therefore not compare it, or the last check would fail.
  SetModificationTime(features_, written);
  ASSERT_FALSE(SameStatistics(Fresh(), first));  // the file does hold other rows now
  EXPECT_TRUE(SameStatistics(Registered(), first));
}

TEST_F(StatisticsCacheTest, AChangedFeatureFileIsReadAgainAndTheCacheRewritten) {
  // Each change leaves some marks of the file as they were, so no single mark can be dropped from
  // the comparison: the rename keeps size and time and changes the inode, the second case changes
  // the time alone, the third the size alone.
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"renamed over by a new file of the same size",
       [this] {
         const struct timespec written = ModificationTime(features_);
         WriteText(home_.Path("new.mfc"), second_text_);
         SetModificationTime(home_.Path("new.mfc"), written);
         fs::rename(home_.Path("new.mfc"), features_);
       }},
      {"written in place, same size, new time", [this] { OverwriteInPlace(features_, second_text_); }},
      {"written in place, other size, old time",
       [this] {
         const struct timespec written = ModificationTime(features_);
         // Repeats the first line, making 121 rows. WriteText truncates and refills the same file,
         // so the inode stays.
         WriteText(features_, first_text_ + first_text_.substr(0, first_text_.find('\n') + 1));
         SetModificationTime(features_, written);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the change of the case before, and the call after it brings the cache up to date with
    // the first text.
    WriteText(features_, first_text_);
    const RecordingStatistics first = Registered();
    const std::string first_cache = ReadText(cache_);
    c.change();
    const RecordingStatistics now = Fresh();
    ASSERT_FALSE(SameStatistics(now, first));
    EXPECT_TRUE(SameStatistics(Registered(), now));
    EXPECT_NE(ReadText(cache_), first_cache);
    // The new cache now answers for the changed file.
    const std::string second_cache = ReadText(cache_);
    EXPECT_TRUE(SameStatistics(Registered(), now));
    EXPECT_EQ(ReadText(cache_), second_cache);
  }
}

TEST_F(StatisticsCacheTest, ACorruptCacheIsIgnoredAndWrittenAgain) {
  const RecordingStatistics fresh = Registered();
  const std::string good = ReadText(cache_);
  auto flipped = [&good](std::size_t at) {
    std::string bytes = good;
    // XOR with a nonzero mask is sure to change the byte, and the length stays the same, so the
    // size alone cannot give these cases away.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 8)},
      {"one byte more", good + "x"},
      {"another magic", flipped(0)},
      {"another version", flipped(8)},
      {"a value changed", flipped(1000)},
      {"the checksum changed", flipped(good.size() - 1)},
      {"text", std::string(good.size(), 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(cache_, c.bytes);
    EXPECT_TRUE(SameStatistics(Registered(), fresh));
    // The feature file has not been touched, so the rewritten cache must match the first one byte
    // for byte, not just carry the same statistics.
    EXPECT_EQ(ReadText(cache_), good);
  }
}

TEST_F(StatisticsCacheTest, ACacheThatCannotBeWrittenCostsNothingButTime) {
  // A folder can be neither opened for writing nor replaced by renaming a file over it, so both
  // ways of putting the cache in place fail.
  fs::create_directory(cache_);  // a folder where the cache would go
  EXPECT_TRUE(SameStatistics(Registered(), Fresh()));
  EXPECT_TRUE(SameStatistics(Registered(), Fresh()));
  EXPECT_TRUE(fs::is_directory(cache_));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_.root())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"rec.mfc", "rec.sph"}));  // no temporary left behind
}

TEST_F(StatisticsCacheTest, EachRecordingHasItsOwnCacheSoRemovingOneLeavesTheOthers) {
  WriteText(home_.Path("other.mfc"), second_text_);
  std::string why;
  const auto other = RegisteredRecordingStatistics(home_.Path("other.text"), &why);
  ASSERT_TRUE(other) << why;
  const RecordingStatistics mine = Registered();
  ASSERT_FALSE(SameStatistics(mine, *other));
  fs::remove(home_.Path("other.mfc"));
  fs::remove(home_.Path("other.sph"));
  EXPECT_TRUE(SameStatistics(Registered(), mine));
}

TEST_F(StatisticsCacheTest, ACacheNeverStandsInForAMissingOrBrokenFeatureFile) {
  // Called for its effect: it leaves a valid cache, without which the refusals below would prove
  // nothing.
  Registered();
  ASSERT_TRUE(fs::exists(cache_));
  fs::remove(features_);
  std::string why;
  Refusal reason{};
  EXPECT_FALSE(RegisteredRecordingStatistics(model_, &why, &reason));
  EXPECT_EQ(reason, Refusal::kUnreadable);
  EXPECT_NE(why.find("rec.mfc"), std::string::npos) << why;

  WriteText(features_, "not a feature line\n");
  // reason still holds kUnreadable from the call before, so the check below also shows that this
  // call sets it anew.
  EXPECT_FALSE(RegisteredRecordingStatistics(model_, &why, &reason));
  EXPECT_EQ(reason, Refusal::kMalformed);
}

}  // namespace
}  // namespace vp::sphericity
