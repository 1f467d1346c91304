#pragma once
// The kind of Error for a file the system would not let the kit have.

#include <cerrno>

#include "vp/kit/result.h"

namespace vp::kit {

inline Error::Kind KindOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Error::Kind::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return Error::Kind::kPermissionDenied;
    default:
      return Error::Kind::kStorage;
  }
}

}  // namespace vp::kit
