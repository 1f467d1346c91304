/*
 * Computes SHA-256 through libcrypto, in one call for bytes in memory and block by block for a
 * file, so the same bytes give the same hash either way. Failures on a file come back as kStorage
 * errors, while a failure on memory ends the process.
 */
#include "vp/kit/content_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::string ContentHash::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSize);
  for (const std::uint8_t byte : bytes) {
    // The high four bits go first: 0xa7 becomes "a7".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

ContentHash HashOfBytes(std::string_view bytes) {
  ContentHash hash;
  unsigned int size = 0;
  // SHA-256 of memory cannot fail short of a broken libcrypto.
  if (EVP_Digest(bytes.data(), bytes.size(), hash.bytes.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != ContentHash::kSize) {
    std::abort();
  }
  return hash;
}

Result<ContentHash> HashOfFile(const std::string& path) {
  // The message is built from errno, so call this before anything else can change it.
  const auto failure = [&](std::string_view what) {
    return Error{Error::Kind::kStorage, ErrnoMessage(std::string(what) + " " + path)};
  };
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG check below
  // then refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return failure("cannot open");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("cannot read");
  if (!S_ISREG(info.st_mode)) {
    // fstat succeeded and gave no error code, so errno is set here for failure() to report.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return failure("cannot hash");
  }
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return Error{Error::Kind::kStorage, "cannot start SHA-256 for " + path};
  }
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read");
    // End of file; an empty file gets here at once and yields the hash of zero bytes.
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
  }
  ContentHash hash;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), hash.bytes.data(), &size) != 1 || size != ContentHash::kSize) {
    return Error{Error::Kind::kStorage, "cannot finish SHA-256 for " + path};
  }
  return hash;
}

}  // namespace vp::kit
