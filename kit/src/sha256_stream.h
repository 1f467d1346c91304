#pragma once
// SHA-256 of bytes given in pieces: the one place the kit calls libcrypto's
// digest.

#include <openssl/sha.h>

#include <string_view>

#include "vp/kit/content_hash.h"

namespace vp::kit {

class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given; the stream is spent.
  ContentHash Finish();

 private:
  SHA256_CTX context_;
};

}  // namespace vp::kit
