#pragma once
// CVocaproofPropPage: the property page of the engine control. It is
// registered under its own class (CLSID and ProgID "VOCAPROOF.VocaproofPropPage.1")
// so that development hosts find the page the control lists; the control has
// no settings, so the page exchanges no data, and on Linux it has no user
// interface. It keeps the identifiers of its dialog template and caption.

#include <string_view>

#include "vp/platform/status.h"
#include "vp/platform/unknown.h"

class CVocaproofPropPage final : public vp::Object<vp::IUnknown> {
 public:
  static constexpr int kDialogTemplateId = 200;
  static constexpr int kCaptionStringId = 200;

  explicit CVocaproofPropPage(vp::ModuleCounter& counter);

  void* QueryInterface(const vp::Guid& iid) noexcept override;

  // The page's caption, string resource 200: "General".
  std::string_view Caption() const;

  // A new page object, as its IUnknown; kOk (the allocation throws on failure).
  static vp::Status Create(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object);

 private:
  vp::ModuleCounter::Token m_token;
};
