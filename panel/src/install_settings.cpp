/*
 * Reads and writes the first-run marker and the support address. Each call opens the store anew,
 * so no value is cached here.
 */
#include "install_settings.h"

#include "vp/settings/settings_store.h"

namespace vp::panel {
namespace {

vp::settings::SettingsStore InstallStore() { return vp::settings::SettingsStore(std::string(kInstallApplication)); }

}  // namespace

// A missing value is an empty optional, which compares unequal to "OK".
bool FirstRunDone() { return InstallStore().Read(kMarkerSection, kMarkerKey) == kMarkerDone; }

void MarkFirstRunDone() { InstallStore().Write(kMarkerSection, kMarkerKey, kMarkerDone); }

void ForgetFirstRun() { InstallStore().Remove(kMarkerSection, kMarkerKey); }

std::string SupportAddress() {
  const std::optional<std::string> address = InstallStore().Read(kSupportSection, kSupportKey);
  return address && !address->empty() ? *address : std::string(kDefaultSupportAddress);
}

}  // namespace vp::panel
