#include "vp/kit/content_hash.h"

// SHA-256 through libcrypto's direct SHA256_* functions rather than EVP:
// EVP's first digest in a process sets up OpenSSL's providers and reads its
// configuration, some 6 million instructions, more than hashing a 3 s
// recording. OpenSSL 3 marks these functions deprecated but keeps them, with
// the same processor-specific code as EVP's SHA-256.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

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
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

ContentHash HashOfBytes(std::string_view bytes) {
  ContentHash hash;
  // SHA-256 of memory cannot fail short of a broken libcrypto.
  if (SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash.bytes.data()) == nullptr) {
    std::abort();
  }
  return hash;
}

Result<ContentHash> HashOfFile(const std::string& path) {
  const auto failure = [&](std::string_view what) {
    return Error{Error::Kind::kStorage, ErrnoMessage(std::string(what) + " " + path)};
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return failure("cannot open");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("cannot read");
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return failure("cannot hash");
  }
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1) return Error{Error::Kind::kStorage, "cannot start SHA-256 for " + path};
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read");
    if (got == 0) break;
    SHA256_Update(&context, block.data(), static_cast<std::size_t>(got));
  }
  ContentHash hash;
  static_assert(ContentHash::kSize == SHA256_DIGEST_LENGTH);
  if (SHA256_Final(hash.bytes.data(), &context) != 1) {
    return Error{Error::Kind::kStorage, "cannot finish SHA-256 for " + path};
  }
  return hash;
}

}  // namespace vp::kit
