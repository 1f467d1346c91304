#pragma once
// Interfaces that controls add to plain automation objects.

#include <span>

#include "vp/platform/guid.h"
#include "vp/platform/unknown.h"

namespace vp {

// The property pages a control offers to development hosts (COM's
// ISpecifyPropertyPages): the CLSIDs of the page classes.
class ISpecifyPropertyPages : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

  virtual std::span<const Guid> GetPages() const noexcept = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

}  // namespace vp
