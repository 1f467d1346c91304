#pragma once
// What the store tests share: statistics of seeded random rows, recordings
// made from them, and a raw SQLite connection to look behind the store.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "statistics_blob.h"
#include "vp/kit/user_store.h"
#include "vp/sphericity/sphericity.h"

namespace vp::kit::testing {

// Statistics of `frames` rows x = mean + A z: the mean and the mixing A per
// block drawn from `speaker` (mean_size setting the means' size), z standard
// normal drawn from seed. Recordings of one speaker share mean and mixing.
inline sphericity::RecordingStatistics RandomStatistics(unsigned seed, int frames = 400, double mean_size = 10.0,
                                                        unsigned speaker = 0) {
  using sphericity::kBlockCount;
  using sphericity::kBlockWidth;
  using sphericity::kRowWidth;
  std::mt19937_64 speaker_random(speaker);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal;
  std::array<double, kRowWidth> mean{};
  std::array<double, kRowWidth * kBlockWidth> mixing{};
  for (double& m : mean) m = mean_size * normal(speaker_random);
  for (double& a : mixing) a = normal(speaker_random);
  std::vector<double> rows;
  rows.reserve(static_cast<std::size_t>(frames) * kRowWidth);
  for (int f = 0; f < frames; ++f) {
    std::array<double, kRowWidth> z{};
    for (double& v : z) v = normal(random);
    for (int b = 0; b < kBlockCount; ++b) {
      for (int i = 0; i < kBlockWidth; ++i) {
        double x = mean[b * kBlockWidth + i];
        for (int j = 0; j < kBlockWidth; ++j) x += mixing[(b * kBlockWidth + i) * kBlockWidth + j] * z[b * kBlockWidth + j];
        rows.push_back(x);
      }
    }
  }
  return sphericity::StatisticsOfRows(rows);
}

// A recording of user numbered n, its files under /kit/train, with their
// bytes (which a store that holds files keeps; the SQLite store ignores them).
inline Recording MakeRecording(const std::string& user, int n) {
  Recording r;
  const std::string stem = "/kit/train/" + user + "-" + std::to_string(n);
  r.model_path = stem + ".text";
  r.feature_path = stem + ".mfc";
  r.copy_path = "/kit/recordings/" + user + "-" + std::to_string(n) + ".wav";
  r.content_hash = HashOfBytes(user + "/" + std::to_string(n));
  r.checksum = static_cast<std::uint16_t>(n * 977 + user.size());
  r.duration_seconds = 4.5 + n;
  r.statistics = RandomStatistics(static_cast<unsigned>(n), 40 + n, 10.0,
                                 static_cast<unsigned>(std::hash<std::string>{}(user)));
  r.model_data = "model of " + user + " " + std::to_string(n) + std::string(static_cast<std::size_t>(n), '\0');
  r.feature_data = "features of " + user + " " + std::to_string(n) + std::string(200, static_cast<char>(n));
  return r;
}

inline std::vector<Recording> MakeRecordings(const std::string& user, int count) {
  std::vector<Recording> recordings;
  for (int n = 1; n <= count; ++n) recordings.push_back(MakeRecording(user, n));
  return recordings;
}

// What a stored recording should hold: the recording as enrolled, its
// statistics as the blob keeps them.
inline void ExpectStoredAs(const StoredRecording& stored, const std::string& user, const Recording& enrolled) {
  EXPECT_EQ(stored.user, user);
  EXPECT_EQ(stored.model_path, enrolled.model_path);
  EXPECT_EQ(stored.feature_path, enrolled.feature_path);
  EXPECT_EQ(stored.copy_path, enrolled.copy_path);
  EXPECT_EQ(stored.content_hash, enrolled.content_hash);
  EXPECT_EQ(stored.checksum, enrolled.checksum);
  EXPECT_EQ(stored.duration_seconds, enrolled.duration_seconds);
  std::string why;
  const auto blob = vp::kit::EncodeStatistics(enrolled.statistics, &why);
  ASSERT_TRUE(blob) << why;
  const auto kept = vp::kit::DecodeStatistics(*blob, &why);
  ASSERT_TRUE(kept) << why;
  for (int b = 0; b < vp::sphericity::kBlockCount; ++b) {
    EXPECT_EQ(stored.statistics.blocks[b].frames, kept->blocks[b].frames);
    EXPECT_EQ(stored.statistics.blocks[b].sum, kept->blocks[b].sum);
    EXPECT_EQ(stored.statistics.blocks[b].sum_outer, kept->blocks[b].sum_outer);
  }
}

// A plain SQLite connection to the store's file, for what the store's
// interface does not do: damage it, read its pragmas.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
    sqlite3_busy_timeout(db_, 60'000);
  }
  ~RawDatabase() { sqlite3_close_v2(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  sqlite3* get() const { return db_; }

  void Execute(const std::string& sql) const {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

  // The first column of the first row as text ("" when there is none).
  std::string Text(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vp::kit::testing
