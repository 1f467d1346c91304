#pragma once
// Public identifiers of the client engine VoxEngine in Voxbridge.so: class,
// type library and interface identifiers, the ProgID, and the DISPIDs of the
// methods of _VoxEngine and the events of __VoxEngine.

#include <cstdint>
#include <string_view>

#include "vp/platform/dispatch.h"
#include "vp/platform/guid.h"

namespace vp::voxbridge {

inline constexpr Guid kLibidVoxbridge = MakeGuid("{63B56BC8-330F-11D9-A8E3-00055D424121}");
inline constexpr Guid kClsidVoxEngine = MakeGuid("{A62D58F0-3320-11D9-A8E3-00055D424121}");
inline constexpr Guid kIidVoxEngine = MakeGuid("{97A9E6EF-5BEC-46AC-8681-DD1CA7CBA2B7}");
inline constexpr Guid kIidVoxEngineEvents = MakeGuid("{2641A0B4-7542-4DDF-9011-6F2722D401CA}");
inline constexpr std::string_view kProgIdVoxEngine = "Voxbridge.VoxEngine";
inline constexpr std::string_view kTypeLibVersion = "1.0";
inline constexpr std::uint32_t kTypeLibLocale = 0x409;

// DISPIDs of _VoxEngine.
inline constexpr DispId kDispIdSleepx = 0x6003000F;
inline constexpr DispId kDispIdPasswordret = 0x60030010;
inline constexpr DispId kDispIdStartRecordX = 0x60030013;
inline constexpr DispId kDispIdStopRecordX = 0x60030014;
inline constexpr DispId kDispIdErrorreport = 0x60030015;
inline constexpr DispId kDispIdStartRecord = 0x60030016;
inline constexpr DispId kDispIdStopRecord = 0x60030017;
inline constexpr DispId kDispIdTrainnow = 0x60030018;
inline constexpr DispId kDispIdLoadSettings = 0x60030019;
inline constexpr DispId kDispIdSaveSettings = 0x6003001A;
inline constexpr DispId kDispIdCheckVoice = 0x6003001B;
inline constexpr DispId kDispIdRemoveTraining = 0x6003001C;
inline constexpr DispId kDispIdRemoveUser = 0x6003001D;
// DISPIDs of the members that go through the kit library, after the range above.
inline constexpr DispId kDispIdEnrolRecordings = 0x60030020;
inline constexpr DispId kDispIdVerifyVoice = 0x60030021;
inline constexpr DispId kDispIdVerifyVoiceWith = 0x60030022;
inline constexpr DispId kDispIdLastVarianceSimilarity = 0x60030023;
inline constexpr DispId kDispIdLastTrajectorySimilarity = 0x60030024;
// DISPIDs of __VoxEngine.
inline constexpr DispId kDispIdProgressofEvaluation = 1;
inline constexpr DispId kDispIdProgressofTraining = 2;

}  // namespace vp::voxbridge
