#pragma once
// The kit's recording checks, as vox's evaluation uses them.

#include "kit/src/recording_diagnosis.h"

namespace vox {

using vp::kit::kMinRecordingSeconds;
using vp::kit::UnreadableRecording;
using vp::kit::DiagnoseRecording;
using vp::kit::EngineWriteBytes;

}  // namespace vox
