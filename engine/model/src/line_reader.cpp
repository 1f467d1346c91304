#include "vp/model/line_reader.h"

#include <algorithm>
#include <cstring>

namespace vp {

LineReader::LineReader(std::FILE* file) : file_(file), buffer_(kSlackBytes + kBlockBytes + kSlackBytes) {}

bool LineReader::Refill() {
  if (at_eof_ || failed_) return false;
  if (begin_ > kSlackBytes) {
    std::memmove(buffer_.data() + kSlackBytes, buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_ - kSlackBytes;
    begin_ = kSlackBytes;
  }
  // Callers refill only while the unread bytes are at most kMaxLineBytes, so
  // this size always leaves room for a block.
  constexpr std::size_t kLargestBuffer = kMaxLineBytes + 2 * kBlockBytes + 2 * kSlackBytes;
  if (buffer_.size() - kSlackBytes - end_ < kBlockBytes) {
    buffer_.resize(std::min(buffer_.size() * 2, kLargestBuffer));
  }
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - kSlackBytes - end_, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_) != 0) failed_ = true;
    at_eof_ = true;
    return false;
  }
  return true;
}

bool LineReader::Next(std::string_view& line) {
  if (failed_) return false;
  std::size_t scanned = begin_;
  for (;;) {
    const void* found = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (found != nullptr) {
      const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      if (newline - begin_ > kMaxLineBytes) {
        failed_ = true;  // a line that long is no line of ours
        return false;
      }
      line = std::string_view(buffer_.data() + begin_, newline - begin_);
      begin_ = newline + 1;
      break;
    }
    const std::size_t pending = end_ - begin_;
    if (pending > kMaxLineBytes) {
      failed_ = true;
      return false;
    }
    if (!Refill()) {
      if (failed_ || end_ == begin_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);  // last line without "\n"
      begin_ = end_;
      break;
    }
    scanned = begin_ + pending;  // Refill moved the unread bytes to the front
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace vp
