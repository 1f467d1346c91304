/*
 * Finds members in an interface's table and fits call arguments to them. A name is turned into a
 * dispid by GetIDsOfNamesFromTable, a dispid leads back to its member through FindMember, and
 * CoerceArguments then converts the arguments to that member's parameter types.
 */
#include "vp/platform/dispatch.h"

#include "vp/platform/text.h"

namespace vp {
namespace {

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

std::string ParameterList(const MemberInfo& member) {
  std::string list;
  for (const auto& param : member.params) {
    if (!list.empty()) list += ", ";
    list += param.name;
  }
  return list;
}

// How an argument is shown in a message: strings quoted, others as text.
std::string Describe(const Variant& value) {
  if (value.type() == VarType::kBstr) return "string \"" + value.bstr() + "\"";
  return std::string(VarTypeName(value.type())) + " " + value.ToString();
}

}  // namespace

const MemberInfo* FindMember(const InterfaceInfo& info, DispId dispid) {
  for (const auto& member : info.members) {
    if (member.dispid == dispid) return &member;
  }
  return nullptr;
}

// Ignores ASCII case, and the first match in table order wins. The pointer is good only as long as
// the table behind info.
const MemberInfo* FindMember(const InterfaceInfo& info, std::string_view name) {
  for (const auto& member : info.members) {
    if (NamesEqual(member.name, name)) return &member;
  }
  return nullptr;
}

// On an unknown name dispid is left unchanged.
Status GetIDsOfNamesFromTable(const InterfaceInfo& info, std::string_view name, DispId& dispid) {
  const MemberInfo* member = FindMember(info, name);
  if (member == nullptr) return Status::kUnknownName;
  dispid = member->dispid;
  return Status::kOk;
}

CallResult CoerceArguments(const MemberInfo& member, std::span<const Variant> args,
                           std::vector<Variant>& converted) {
  const std::string name(member.name);
  // The counts must be equal, as no parameter is optional. One argument for parameters a and b
  // reports "expected 2 (a, b), got 1", and converted is not touched.
  if (args.size() != member.params.size()) {
    std::string expected = std::to_string(member.params.size());
    if (!member.params.empty()) expected += " (" + ParameterList(member) + ")";
    return CallResult::Error(Status::kBadParamCount, name + ": wrong number of arguments: expected " + expected +
                                                         ", got " + std::to_string(args.size()));
  }
  converted.clear();
  converted.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ParamInfo& param = member.params[i];
    Variant value;
    // The caller's arguments stay unchanged. When one fails, converted already holds those before
    // it, so it may be used only after success. Positions in the message count from 1.
    if (const Status status = args[i].ChangeType(param.type, value); status != Status::kOk) {
      return CallResult::Error(status, name + ": argument " + std::to_string(i + 1) + " (" +
                                           std::string(param.name) + "): " + std::string(StatusMessage(status)) +
                                           ": cannot convert " + Describe(args[i]) + " to " +
                                           std::string(VarTypeName(param.type)));
    }
    converted.push_back(std::move(value));
  }
  return CallResult{};
}

}  // namespace vp
