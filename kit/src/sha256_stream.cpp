// SHA-256 through libcrypto's direct SHA256_* functions rather than EVP:
// EVP's first digest in a process sets up OpenSSL's providers and reads its
// configuration, some 6 million instructions, more than hashing a 3 s
// recording. OpenSSL 3 marks these functions deprecated but keeps them, with
// the same processor-specific code as EVP's SHA-256.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "sha256_stream.h"

#include <openssl/sha.h>

#include <cstdlib>

namespace vp::kit {

static_assert(ContentHash::kSize == SHA256_DIGEST_LENGTH);

// None of these can fail short of a broken libcrypto.
Sha256Stream::Sha256Stream() : context_{} {
  if (SHA256_Init(&context_) != 1) std::abort();
}

void Sha256Stream::Update(std::string_view bytes) {
  if (SHA256_Update(&context_, bytes.data(), bytes.size()) != 1) std::abort();
}

ContentHash Sha256Stream::Finish() {
  ContentHash hash;
  if (SHA256_Final(hash.bytes.data(), &context_) != 1) std::abort();
  return hash;
}

}  // namespace vp::kit
