#pragma once
// The aliases a recorder has open, each with its device and settings.

#include <map>
#include <memory>
#include <string>

#include "alsa_capture.h"

namespace vp::recorder {

struct OpenAlias {
  CaptureFormat format;  // as set; used by the next record
  std::unique_ptr<AlsaCapture> capture;
};

class AliasTable {
 public:
  // The alias, or null when it is not open. Aliases are lower case.
  OpenAlias* Find(const std::string& alias);
  // False when the alias is already open.
  bool Add(const std::string& alias, OpenAlias entry);
  // Forgets the alias, closing its device after its capture has stopped.
  void Remove(const std::string& alias);

 private:
  std::map<std::string, OpenAlias> aliases_;
};

}  // namespace vp::recorder
