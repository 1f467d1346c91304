/*
 * Describes the control's callable surface as compile-time data: parameter lists feed member rows,
 * and the rows feed one interface record for calls and one for events. Static assertions then pair
 * each row with a C++ method by position, so a row and a method that disagree stop the build
 * instead of failing in a call. IVocaproofDual, at the end, joins the dispatch and C++ sides in
 * one type under the same IID as the method table.
 */
#pragma once
// Type information of the engine control: the tables of the dispatch
// interface _DVocaproof and the event interface _DVocaproofEvents from which
// calls by name and DISPID are served. The identifiers themselves are in
// vp/vocaproof/vocaproof_ids.h.

#include <array>
#include <cstdint>
#include <string_view>

#include "vp/control/VocaproofCtrl.h"
#include "vp/vocaproof/vocaproof_ids.h"
#include "vp/platform/dispatch.h"

namespace vp::vocaproof {

namespace typeinfo_detail {
// Shared by AddTrain and DoEval, so an edit here changes the described arguments of both.
inline constexpr std::array<ParamInfo, 2> kUserAndWave{{{"user_id", VarType::kBstr}, {"wave_file", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kPath{{{"path", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 2> kUserAndTrain{{{"user_id", VarType::kBstr}, {"train_file", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kUser{{{"user_id", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kFilename{{{"filename", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kValue{{{"value", VarType::kI4}}};

// The two similarity getters take no arguments, but their rows still need a parameter list to
// refer to.
inline constexpr std::array<ParamInfo, 0> kNone{};

// Row order matters, because the assertions below pick rows by index. A new method needs its row,
// a larger array size and its own assertion. The result type follows the C++ return type: AddTrain
// returns long, so kI4, while DoEval returns double, so kR8.
inline constexpr std::array<MemberInfo, 9> kMethods{{
    {"AddTrain", kDispIdAddTrain, kUserAndWave, VarType::kI4, "method AddTrain"},
    {"DoEval", kDispIdDoEval, kUserAndWave, VarType::kR8, "method DoEval"},
    {"SetPath", kDispIdSetPath, kPath, VarType::kI4, "method SetPath"},
    {"RemoveTrain", kDispIdRemoveTrain, kUserAndTrain, VarType::kI4, "method RemoveTrain"},
    {"RemoveUser", kDispIdRemoveUser, kUser, VarType::kI4, "method RemoveUser"},
    {"SaveConfig", kDispIdSaveConfig, kFilename, VarType::kI4, "method SaveConfig"},
    {"LoadConfig", kDispIdLoadConfig, kFilename, VarType::kI4, "method LoadConfig"},
    {"LastVarianceSimilarity", kDispIdLastVarianceSimilarity, kNone, VarType::kR8,
     "method LastVarianceSimilarity: V of the last DoEval's score; -1 when it gave none"},
    {"LastTrajectorySimilarity", kDispIdLastTrajectorySimilarity, kNone, VarType::kR8,
     "method LastTrajectorySimilarity: T of the last DoEval's score; -1 when it gave none"},
}};

// Events give nothing back, hence kEmpty as the result type.
inline constexpr std::array<MemberInfo, 2> kEvents{{
    {"ProgressTrain", kDispIdProgressTrain, kValue, VarType::kEmpty, "event ProgressTrain"},
    {"ProgressEval", kDispIdProgressEval, kValue, VarType::kEmpty, "event ProgressEval"},
}};
}  // namespace typeinfo_detail

inline constexpr InterfaceInfo kDVocaproofInfo{"_DVocaproof", kIidDVocaproof, typeinfo_detail::kMethods,
                                               "Dispatch interface for Vocaproof Control"};
inline constexpr InterfaceInfo kDVocaproofEventsInfo{"_DVocaproofEvents", kIidDVocaproofEvents,
                                                     typeinfo_detail::kEvents, "Event interface for Vocaproof Control"};

// The tables agree with the C++ interface.
static_assert(SignatureMatches<&IVocaproof::AddTrain>(typeinfo_detail::kMethods[0]));
// The index is the row's place in kMethods, counted from 0, not the DISPID.
static_assert(SignatureMatches<&IVocaproof::DoEval>(typeinfo_detail::kMethods[1]));
static_assert(SignatureMatches<&IVocaproof::SetPath>(typeinfo_detail::kMethods[2]));
static_assert(SignatureMatches<&IVocaproof::RemoveTrain>(typeinfo_detail::kMethods[3]));
static_assert(SignatureMatches<&IVocaproof::RemoveUser>(typeinfo_detail::kMethods[4]));
static_assert(SignatureMatches<&IVocaproof::SaveConfig>(typeinfo_detail::kMethods[5]));
static_assert(SignatureMatches<&IVocaproof::LoadConfig>(typeinfo_detail::kMethods[6]));
static_assert(SignatureMatches<&IVocaproof::LastVarianceSimilarity>(typeinfo_detail::kMethods[7]));
static_assert(SignatureMatches<&IVocaproof::LastTrajectorySimilarity>(typeinfo_detail::kMethods[8]));
// Indexes start again at 0 here, since events have their own table.
static_assert(SignatureMatches<&IVocaproofEvents::ProgressTrain>(typeinfo_detail::kEvents[0]));
static_assert(SignatureMatches<&IVocaproofEvents::ProgressEval>(typeinfo_detail::kEvents[1]));

}  // namespace vp::vocaproof

// The dual interface of the control: the C++ methods of IVocaproof and the
// same methods by name and DISPID through IDispatch, on one object. Its IID is
// that of _DVocaproof.
class IVocaproofDual : public vp::IDispatch, public IVocaproof {
 public:
  // The same constant identifies kDVocaproofInfo, so the C++ type and its table cannot drift
  // apart.
  static constexpr vp::Guid kIid = vp::vocaproof::kIidDVocaproof;

 protected:
  // Protected, so that code holding an IVocaproofDual pointer cannot delete the object through it.
  ~IVocaproofDual() override = default;
};
