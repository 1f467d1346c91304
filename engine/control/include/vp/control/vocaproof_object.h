#pragma once
// The engine control as a component object: CVocaproofCtrl behind the dual
// interface _DVocaproof (C++ calls and dispatch by name or DISPID), its event
// interface _DVocaproofEvents as a connection point for dispatch sinks, and
// its property page list.
//
//   vp::ModuleCounter counter;
//   vp::Ref<vp::IUnknown> object;
//   vp::vocaproof::CreateControl(counter, object);
//   vp::Ref<IVocaproofDual> engine = object.As<IVocaproofDual>();
//   engine->SetPath("/srv/voices");                       // C++ call
//   const vp::Variant args[] = {"alice", "/tmp/a.wav"};
//   vp::CallResult r = engine->Invoke(vp::vocaproof::kDispIdAddTrain, args);  // by DISPID
//
// Dispatch arguments are checked against the type information and converted
// before the engine method runs; the engine's results come back as long or
// double variants. Events reach every advised sink's Invoke synchronously,
// with DISPID 1 (ProgressTrain) or 2 (ProgressEval) and one long argument;
// their results are ignored. Invoke and the direct AddTrain and DoEval keep
// the object alive until they return, even if a sink drops the last reference.

#include "vp/control/vocaproof_typeinfo.h"
#include "vp/platform/unknown.h"

namespace vp::vocaproof {

// A new control object, as its IUnknown; it holds a token of counter while it
// lives. kOk (the allocation is the only way to fail, and throws).
Status CreateControl(ModuleCounter& counter, Ref<IUnknown>& object);

}  // namespace vp::vocaproof
