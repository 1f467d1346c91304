/*
 * Makes the property page as a bare IUnknown object whose token keeps the module counted as in use
 * while the page lives.
 */
#include "vp/control/VocaproofPropPage.h"

#include "vp/control/vocaproof_registration.h"

CVocaproofPropPage::CVocaproofPropPage(vp::ModuleCounter& counter) : m_token(counter.Lock()) {}

// A request for any interface but IUnknown yields null.
void* CVocaproofPropPage::QueryInterface(const vp::Guid& iid) noexcept {
  if (iid == vp::IUnknown::kIid) return Hand<vp::IUnknown>(this);
  return nullptr;
}

std::string_view CVocaproofPropPage::Caption() const { return vp::vocaproof::ResourceString(kCaptionStringId); }

vp::Status CVocaproofPropPage::Create(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object) {
  object = vp::MakeObject<CVocaproofPropPage>(counter);
  return vp::Status::kOk;
}
