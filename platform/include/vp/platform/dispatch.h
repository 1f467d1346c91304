#pragma once
// Dispatch interfaces: calls by member name and dispatch identifier (DISPID),
// served from a type-information table per interface.
//
// A table names the interface and its IID and, per member, the name, DISPID,
// parameter names and types, result type and help string:
//
//   constexpr std::array<vp::ParamInfo, 1> kSetPathParams{{{"path", vp::VarType::kBstr}}};
//   constexpr std::array<vp::MemberInfo, 1> kMembers{{
//       {"SetPath", 4, kSetPathParams, vp::VarType::kI4, "method SetPath"}}};
//   constexpr vp::InterfaceInfo kInfo{"_DThing", kIid, kMembers, "Dispatch interface for Thing"};
//
// Invoke checks the argument count against the table and converts each
// argument to its parameter's type (Variant::ChangeType) before the member's
// body runs; a mismatch comes back as a CallResult with the status and a
// message naming the parameter, and the body is not called.
//
// Names are matched without regard to ASCII letter case, as COM does
// ("addtrain" finds AddTrain).

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vp/platform/automation_error.h"
#include "vp/platform/status.h"
#include "vp/platform/unknown.h"
#include "vp/platform/variant.h"

namespace vp {

using DispId = std::int32_t;

struct ParamInfo {
  std::string_view name;
  VarType type;
};

struct MemberInfo {
  std::string_view name;
  DispId dispid;
  std::span<const ParamInfo> params;
  VarType result;  // kEmpty for a member without a result (events)
  std::string_view help;
};

struct InterfaceInfo {
  std::string_view name;
  Guid iid;
  std::span<const MemberInfo> members;
  std::string_view help;
};

// The member with that DISPID or name, or nullptr. The pointer refers into the table.
const MemberInfo* FindMember(const InterfaceInfo& info, DispId dispid);
const MemberInfo* FindMember(const InterfaceInfo& info, std::string_view name);

// Outcome of a dispatch call: the status, the result when it is kOk, and a
// message for people when it is not.
struct CallResult {
  Status status = Status::kOk;
  Variant value;
  std::string message;

  static CallResult Ok(Variant value) {
    CallResult result;
    result.value.swap(value);
    return result;
  }
  static CallResult Error(Status status, std::string message) { return {status, {}, std::move(message)}; }
  bool ok() const { return status == Status::kOk; }
};

// Checks args against member: the count, then each argument converted to its
// parameter's type into `converted`. On failure: kBadParamCount, kTypeMismatch
// or kOverflow with a message such as
//   "AddTrain: wrong number of arguments: expected 2 (user_id, wave_file), got 1"
//   "SetPath: argument 1 (count): type mismatch: cannot convert string \"abc\" to long"
CallResult CoerceArguments(const MemberInfo& member, std::span<const Variant> args,
                           std::vector<Variant>& converted);

class IDispatch : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{00020400-0000-0000-C000-000000000046}");

  // The type information of the interface this object dispatches.
  virtual const InterfaceInfo& GetTypeInfo() const noexcept = 0;
  // kOk and the member's DISPID, or kUnknownName.
  virtual Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept = 0;
  // Calls member dispid with args by value in parameter order. Never throws.
  virtual CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept = 0;

 protected:
  ~IDispatch() = default;
};

// Outgoing events: sinks are dispatch objects whose Invoke receives each event
// by its DISPID, synchronously on the firing thread. (A compact form of COM's
// IConnectionPointContainer and IConnectionPoint.)
class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  using Cookie = std::uint32_t;

  // Type information of every outgoing interface, the default one first.
  virtual std::span<const InterfaceInfo* const> SourceInterfaces() const noexcept = 0;
  // Connects sink to the outgoing interface event_iid. kNoInterface for an
  // interface the object does not fire, kInvalidArgument for an empty sink.
  virtual Status Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept = 0;
  // kInvalidArgument when no such connection exists.
  virtual Status Unadvise(const Guid& event_iid, Cookie cookie) noexcept = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// ---------------------------------------------------------------------------
// Building a dispatch implementation from a C++ interface.
//
// A thunk unpacks the (already converted) arguments, calls the C++ method and
// wraps its result. DispatchThunk<&IThing::Method> makes one from the method's
// own signature; SignatureMatches checks at compile time that a table row
// agrees with it:
//
//   constexpr std::array<vp::DispatchEntry<IThing>, 1> kThunks{{{4, vp::DispatchThunk<&IThing::SetPath>}}};
//   static_assert(vp::SignatureMatches<&IThing::SetPath>(kMembers[0]));
//   ... Invoke(dispid, args) { return vp::InvokeFromTable(kInfo, kThunks, *target, dispid, args); }

template <class Interface>
struct DispatchEntry {
  DispId dispid;
  CallResult (*call)(Interface& target, std::span<const Variant> args);
};

namespace dispatch_detail {

template <class T>
constexpr VarType VarTypeOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return VarType::kBool;
  else if constexpr (std::is_integral_v<U>) return VarType::kI4;
  else if constexpr (std::is_floating_point_v<U>) return VarType::kR8;
  else if constexpr (std::is_same_v<U, std::string>) return VarType::kBstr;
  else if constexpr (std::is_void_v<U>) return VarType::kEmpty;
  else static_assert(sizeof(U) == 0, "no automation type for this C++ type");
}

template <class T>
std::remove_cvref_t<T> FromVariant(const Variant& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return v.boolean();
  else if constexpr (std::is_integral_v<U>) return static_cast<U>(v.i4());
  else if constexpr (std::is_floating_point_v<U>) return static_cast<U>(v.r8());
  else return v.bstr();
}

template <class T>
CallResult ToVariant(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return CallResult::Ok(Variant::FromBool(value));
  } else if constexpr (std::is_integral_v<T>) {
    if (!std::in_range<std::int32_t>(value)) {
      return CallResult::Error(Status::kOverflow, "the result does not fit a 32-bit long");
    }
    return CallResult::Ok(Variant(static_cast<std::int32_t>(value)));
  } else if constexpr (std::is_floating_point_v<T>) {
    return CallResult::Ok(Variant(static_cast<double>(value)));
  } else {
    return CallResult::Ok(Variant(value));
  }
}

template <auto Method, class C, class R, class... A, std::size_t... I>
CallResult Call(C& target, std::span<const Variant> args, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    (target.*Method)(FromVariant<A>(args[I])...);
    return CallResult{};
  } else {
    return ToVariant<R>((target.*Method)(FromVariant<A>(args[I])...));
  }
}

// What a member function pointer takes and returns. Class is the class
// without const: a const method is called on the same (non-const) target.
template <class C, class R, class... A>
struct MethodTraitsOf {
  using Class = C;
  using Result = R;
  static constexpr std::size_t kArity = sizeof...(A);
  static constexpr std::array<VarType, sizeof...(A)> kParams{VarTypeOf<A>()...};

  template <auto Method>
  static CallResult Invoke(C& target, std::span<const Variant> args) {
    return Call<Method, C, R, A...>(target, args, std::index_sequence_for<A...>{});
  }
};

template <class M>
struct MethodTraits;
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...)> : MethodTraitsOf<C, R, A...> {};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) noexcept> : MethodTraitsOf<C, R, A...> {};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const> : MethodTraitsOf<C, R, A...> {};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const noexcept> : MethodTraitsOf<C, R, A...> {};

}  // namespace dispatch_detail

// The thunk of a C++ method (also const or noexcept); args must already have
// the parameter types.
template <auto Method>
CallResult DispatchThunk(typename dispatch_detail::MethodTraits<decltype(Method)>::Class& target,
                         std::span<const Variant> args) {
  return dispatch_detail::MethodTraits<decltype(Method)>::template Invoke<Method>(target, args);
}

// True when member's parameter and result types are those of Method.
template <auto Method>
constexpr bool SignatureMatches(const MemberInfo& member) {
  using Traits = dispatch_detail::MethodTraits<decltype(Method)>;
  if (member.params.size() != Traits::kArity) return false;
  for (std::size_t i = 0; i < Traits::kArity; ++i) {
    if (member.params[i].type != Traits::kParams[i]) return false;
  }
  return member.result == dispatch_detail::VarTypeOf<typename Traits::Result>();
}

// Invoke served from a table: finds the member, checks and converts the
// arguments, then runs the thunk. An exception from the body is caught here
// and comes back as kException, or with its own status when it is an
// AutomationError.
template <class Interface>
CallResult InvokeFromTable(const InterfaceInfo& info, std::span<const DispatchEntry<Interface>> thunks,
                           Interface& target, DispId dispid, std::span<const Variant> args) noexcept {
  try {
    const MemberInfo* member = FindMember(info, dispid);
    if (member == nullptr) {
      return CallResult::Error(Status::kMemberNotFound,
                               std::string(info.name) + ": no member with DISPID " + std::to_string(dispid));
    }
    std::vector<Variant> converted;
    if (auto checked = CoerceArguments(*member, args, converted); !checked.ok()) return checked;
    for (const auto& entry : thunks) {
      if (entry.dispid == dispid) return entry.call(target, converted);
    }
    return CallResult::Error(Status::kNotImplemented, std::string(member->name) + ": not implemented");
  } catch (const AutomationError& e) {
    return CallResult::Error(e.status(), e.what());
  } catch (const std::exception& e) {
    return CallResult::Error(Status::kException, e.what());
  } catch (...) {
    return CallResult::Error(Status::kException, "unknown exception");
  }
}

// GetIDsOfNames served from a table.
Status GetIDsOfNamesFromTable(const InterfaceInfo& info, std::string_view name, DispId& dispid);

}  // namespace vp
