/*
 * Renders a component's identity, methods and events as Markdown. ComponentTables writes the three
 * sections from one ComponentIdentity, and MemberTable serves both member tables, leaving out the
 * result column for events. The identity functions only gather constants and references to the
 * interface tables, so a member added to those tables appears on the page without a change here.
 */
#include "interface_tables.h"

#include <cstdio>

#include "vp/control/vocaproof_typeinfo.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::kitpage {
namespace {

// text must hold no backtick or pipe, which would end the code span or the table cell.
std::string Code(std::string_view text) { return "`" + std::string(text) + "`"; }

// digits is a minimum, filled up with zeros; widths up to 13 fit the buffer with "0x" and the
// terminator.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Parameters(const MemberInfo& member) {
  if (member.params.empty()) return "none";
  std::string text;
  for (const ParamInfo& param : member.params) {
    if (!text.empty()) text += ", ";
    text += Code(param.name) + " (" + std::string(VarTypeName(param.type)) + ")";
  }
  return text;
}

std::string MemberTable(const InterfaceInfo& info, bool events) {
  // The header must keep as many columns as the rows below write: three for events, four for
  // methods.
  std::string text = events ? "| event | DISPID | parameters |\n|---|---|---|\n"
                            : "| method | DISPID | parameters | result |\n|---|---|---|---|\n";
  for (const MemberInfo& member : info.members) {
    text += "| " + Code(member.name) + " | " + FormatDispId(member.dispid) + " | " + Parameters(member);
    text += events ? " |\n" : " | " + std::string(VarTypeName(member.result)) + " |\n";
  }
  return text;
}

}  // namespace

std::string FormatDispId(DispId dispid) {
  // As an unsigned value a negative DISPID lies above 0xFFFF and is shown in hexadecimal: -1 gives
  // 0xFFFFFFFF, while 65535 stays decimal.
  const auto value = static_cast<std::uint32_t>(dispid);
  return value > 0xFFFF ? Hex(value, 8) : std::to_string(dispid);
}

std::string ComponentTables(const ComponentIdentity& c) {
  std::string text = "## Identity of " + std::string(c.name) + "\n\n| item | value |\n|---|---|\n";
  text += "| module | " + Code(c.module) + " |\n";
  text += "| ProgID | " + Code(c.progid) + " |\n";
  text += "| class id | " + Code(c.clsid.ToString()) + " |\n";
  text += "| type library | " + Code(c.libid.ToString()) + ", version " + std::string(c.typelib_version) +
          ", locale " + Hex(c.typelib_locale, 3) + " |\n";
  text += "| methods | interface " + Code(c.methods.name) + " " + Code(c.methods.iid.ToString()) + " |\n";
  text += "| events | interface " + Code(c.events.name) + " " + Code(c.events.iid.ToString()) + " |\n";
  text += "\n## Methods of " + std::string(c.methods.name) + "\n\n" + MemberTable(c.methods, false);
  text += "\n## Events of " + std::string(c.events.name) + "\n\n" + MemberTable(c.events, true);
  return text;
}

ComponentIdentity VoxEngineIdentity() {
  using namespace vp::voxbridge;
  // Values are matched to ComponentIdentity by position, so swapping two of one type, such as
  // class id and library id, would still compile.
  return {"VoxEngine",      "Voxbridge.so",  kProgIdVoxEngine, kClsidVoxEngine, kLibidVoxbridge,
          kTypeLibVersion, kTypeLibLocale, kVoxEngineInfo,   kVoxEngineEventsInfo};
}

ComponentIdentity EngineIdentity() {
  using namespace vp::vocaproof;
  return {"the engine control", "vocaproof.so",  kProgIdControl,  kClsidControl,       kLibidVocaproofLib,
          kTypeLibVersion,      kTypeLibLocale,  kDVocaproofInfo, kDVocaproofEventsInfo};
}

}  // namespace vp::kitpage
