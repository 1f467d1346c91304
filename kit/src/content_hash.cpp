/*
 * Computes SHA-256 hashes of bytes in memory and of regular files through the same stream, so
 * equal bytes hash alike from either source, and writes a hash as lower-case hex.
 */
#include "vp/kit/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "sha256_stream.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::string ContentHash::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSize);
  for (const std::uint8_t byte : bytes) {
    // High half first: the byte 0x3a gives "3a".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

ContentHash HashOfBytes(std::string_view bytes) {
  Sha256Stream hash;
  hash.Update(bytes);
  return hash.Finish();
}

Result<ContentHash> HashOfFile(const std::string& path) {
  const auto failure = [&](std::string_view what) {
    return Error{Error::Kind::kStorage, ErrnoMessage(std::string(what) + " " + path)};
  };
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular-file test
  // below then turns it away.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return failure("cannot open");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("cannot read");
  if (!S_ISREG(info.st_mode)) {
    // fstat succeeded, so errno is set by hand for the message failure() builds from it.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return failure("cannot hash");
  }
  Sha256Stream hash;
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read");
    // Zero means end of file; an empty file gives the hash of no bytes.
    if (got == 0) break;
    hash.Update(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  return hash.Finish();
}

}  // namespace vp::kit
