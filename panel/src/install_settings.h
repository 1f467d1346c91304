#pragma once
// What the panel keeps in the per-user settings store, application
// "SonacheckSDKInstall" (<XDG config home>/SonacheckSDKInstall/settings.ini):
//
//   [DLLSetups]
//   Value=OK                      the first-run marker: exactly "OK" once the
//                                 first-run steps are done; anything else, or
//                                 nothing, means they are still to do
//   [Support]
//   Address=help@example.org      optional: the address "Support / Assistance"
//                                 mails to
//
// Failures to write the store are not reported: the panel then simply runs
// its first-run steps again at the next start.

#include <string>
#include <string_view>

namespace vp::panel {

inline constexpr std::string_view kInstallApplication = "SonacheckSDKInstall";
inline constexpr std::string_view kMarkerSection = "DLLSetups";
inline constexpr std::string_view kMarkerKey = "Value";
inline constexpr std::string_view kMarkerDone = "OK";
inline constexpr std::string_view kSupportSection = "Support";
inline constexpr std::string_view kSupportKey = "Address";
inline constexpr std::string_view kDefaultSupportAddress = "support@vocaproof.invalid";

// True when the marker is exactly "OK" (letter case included).
bool FirstRunDone();
// Stores "OK" as the marker.
void MarkFirstRunDone();
// Deletes the marker; a missing marker is already deleted.
void ForgetFirstRun();
// The stored support address, or kDefaultSupportAddress when none (or an
// empty one) is stored.
std::string SupportAddress();

}  // namespace vp::panel
