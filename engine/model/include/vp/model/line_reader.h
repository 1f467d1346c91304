#pragma once
// Reads a text file line by line in large blocks, without a copy per line.

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vp {

// Lines end at "\n"; a trailing "\r" is dropped, so files with "\r\n" line ends
// read the same. A last line without "\n" is still a line; a file ending in
// "\n" has no empty line after it. An empty line between two "\n" is a line.
//
// The reader does not own the stream. A line longer than kMaxLineBytes, or a
// read error, ends the reading with Failed() true.
//
// Every line handed out has kSlackBytes readable bytes before it and after it
// (of any content), so that a parser may read a line in whole words.
class LineReader {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
  static constexpr std::size_t kSlackBytes = 64;

  explicit LineReader(std::FILE* file);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets line to the next line (valid until the next call) and returns true;
  // false at the end of the file or on failure.
  bool Next(std::string_view& line);
  // True when reading stopped on a read error or an over-long line.
  bool Failed() const { return failed_; }

 private:
  // Reads the next block behind the unread bytes. False when nothing was added.
  bool Refill();

  std::FILE* file_;
  std::vector<char> buffer_;
  // The bytes read lie in [kSlackBytes, buffer_.size() - kSlackBytes).
  std::size_t begin_ = kSlackBytes;  // first unread byte
  std::size_t end_ = kSlackBytes;    // one past the last byte read
  bool at_eof_ = false;
  bool failed_ = false;
};

}  // namespace vp
