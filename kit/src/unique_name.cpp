/*
 * Builds file names for recordings from the user's bytes in hex, a 64-bit hash and a short
 * extension. Both UniqueRecordingName overloads join UniqueStem and CopyExtension; one hashes the
 * file through Fnv1aOfFile, the other takes the hash from a ContentHash. The two hashes differ in
 * kind, so names from one overload should not be compared with names from the other.
 */
#include "unique_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "vp/platform/file_io.h"
#include "vp/platform/text.h"

namespace vp::kit {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kMaxExtension = 8;

}  // namespace

std::string HexOfBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xC3 would be negative and its shift would index before
    // kDigits.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

std::optional<std::uint64_t> Fnv1aOfFile(const std::string& path) {
  vp::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::uint64_t hash = kFnvOffset;
  std::array<unsigned char, 1 << 16> block{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    // A signal can interrupt a read before any byte arrives; other errors discard the partial
    // hash.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return hash;
    // Stops at got, since the rest of block may hold bytes of an earlier read.
    for (ssize_t i = 0; i < got; ++i) {
      hash ^= block[static_cast<std::size_t>(i)];
      hash *= kFnvPrime;
    }
  }
}

std::uint64_t Fnv1aOfBytes(std::string_view bytes) {
  std::uint64_t hash = kFnvOffset;
  for (const char c : bytes) {
    // Without the cast, bytes from 0x80 up could sign-extend and hash differently than in
    // Fnv1aOfFile.
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string UniqueStem(std::string_view user, std::uint64_t hash) {
  // Sixteen digits and the terminating null; %016llx pads, so 0x2a still fills all sixteen.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return HexOfBytes(user) + "-" + digits;
}

std::string CopyExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // extension() includes the dot: ".WAV" becomes "WAV", and a bare "." becomes empty.
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || extension.size() > kMaxExtension) return "wav";
  for (char& c : extension) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "wav";
    c = vp::LowerAsciiChar(c);
  }
  return extension;
}

std::optional<std::string> UniqueRecordingName(std::string_view user, const std::string& path) {
  const std::optional<std::uint64_t> hash = Fnv1aOfFile(path);
  if (!hash) return std::nullopt;
  return UniqueStem(user, *hash) + "." + CopyExtension(path);
}

std::string UniqueRecordingName(std::string_view user, const std::string& path, const ContentHash& content) {
  std::uint64_t hash = 0;
  // The first byte ends up highest, so bytes 01 02 ... print as "0102...".
  for (std::size_t i = 0; i < sizeof hash; ++i) hash = hash << 8 | content.bytes[i];
  return UniqueStem(user, hash) + "." + CopyExtension(path);
}

std::string ModelFileName(const std::string& recording_name) {
  // Only the last extension goes, so names differing just there share a model file name.
  return std::filesystem::path(recording_name).stem().string() + ".text";
}

}  // namespace vp::kit
