#pragma once
// Public identifiers of the engine control, for clients that create it by
// ProgID or CLSID and call it by DISPID without the engine's headers: class,
// type library and interface identifiers, ProgIDs, and the DISPIDs of the
// methods of _DVocaproof and the events of _DVocaproofEvents.

#include <cstdint>
#include <string_view>

#include "vp/platform/dispatch.h"
#include "vp/platform/guid.h"

namespace vp::vocaproof {

inline constexpr Guid kClsidControl = MakeGuid("{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}");
inline constexpr Guid kClsidPropPage = MakeGuid("{ABE9D300-63F6-4CBE-AA89-2A068F6D130C}");
inline constexpr Guid kLibidVocaproofLib = MakeGuid("{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}");
inline constexpr Guid kIidDVocaproof = MakeGuid("{A3A9DD46-9A20-45D1-B8D2-F9E3FB8FEEC7}");
inline constexpr Guid kIidDVocaproofEvents = MakeGuid("{12553ED3-C3B3-40EB-9F69-55D08192899F}");
inline constexpr std::string_view kProgIdControl = "VOCAPROOF.VocaproofCtrl.1";
inline constexpr std::string_view kProgIdPropPage = "VOCAPROOF.VocaproofPropPage.1";
inline constexpr std::string_view kTypeLibVersion = "1.0";
inline constexpr std::uint32_t kTypeLibLocale = 1033;

// DISPIDs of _DVocaproof.
inline constexpr DispId kDispIdAddTrain = 2;
inline constexpr DispId kDispIdDoEval = 3;
inline constexpr DispId kDispIdSetPath = 4;
inline constexpr DispId kDispIdRemoveTrain = 5;
inline constexpr DispId kDispIdRemoveUser = 6;
inline constexpr DispId kDispIdSaveConfig = 7;
inline constexpr DispId kDispIdLoadConfig = 8;
// The parts of the last DoEval's score, after the range above.
inline constexpr DispId kDispIdLastVarianceSimilarity = 9;
inline constexpr DispId kDispIdLastTrajectorySimilarity = 10;
// DISPIDs of _DVocaproofEvents.
inline constexpr DispId kDispIdProgressTrain = 1;
inline constexpr DispId kDispIdProgressEval = 2;

}  // namespace vp::vocaproof
