/*
 * Releases a libresample converter through resample_close, for use as a deleter.
 */
#include "vp/frontend/c_handles.h"

#include <libresample.h>

namespace vp {

void ResamplerCloser::operator()(void* converter) const noexcept { resample_close(converter); }

}  // namespace vp
