#pragma once
// The password lookup of VoxEngine: the table "Passwords" / "ActualPasswords"
// of the application "Talvoren" in the per-user settings store.

//
// The matching rules live here once, for the lookup and for the tools that
// change the table (so that they find the entry the lookup will find): which
// keys name entries, how "Total" is read, how names are compared and which
// entry is the first match.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vp/settings/settings_store.h"

namespace vp::voxbridge {

inline constexpr std::string_view kPasswordApplication = "Talvoren";
inline constexpr std::string_view kPasswordSection = "Passwords";
inline constexpr std::string_view kNameSection = "ActualPasswords";
inline constexpr std::string_view kTotalKey = "Total";

// The entry count from the text of "Total": the number at the start of the
// text trimmed of spaces, read as BASIC's Val reads it (BasicVal; 0 when the
// text does not begin with a number), rounded to the nearest integer with
// halves to even. Throws AutomationError(kOverflow) when the number lies
// outside the 32-bit signed range.
std::int32_t ParseEntryCount(std::string_view text);

// utf8 lower-cased code point by code point by the case rules of the user's
// locale (LC_ALL, LC_CTYPE, LANG), or of C.UTF-8 when that is not a UTF-8
// locale or cannot be loaded. Bytes that are not UTF-8 stay as they are.
std::string LowerCaseForUser(std::string_view utf8);

// The entry number a key of the table names: decimal without sign or leading
// zeros, 1 to the largest 32-bit value; nullopt for any other key.
std::optional<std::int32_t> PasswordEntryNumber(std::string_view key);

// How a name is compared: trimmed of spaces, then lower-cased as
// LowerCaseForUser lowers it.
std::string PasswordNameKey(std::string_view name);

// The first entry in 1..total whose name (an entry without a name value has
// an empty name) compares equal to user, or nullopt. Only the entries the
// table holds are visited; after_mismatch, when given, runs after each
// existing named entry in 1..total that does not match.
std::optional<std::int32_t> FirstMatchingEntry(const settings::SettingsView& table, std::int32_t total,
                                               std::string_view user,
                                               const std::function<void()>& after_mismatch = {});

// Every entry in 1..total with a name value that compares equal to user,
// ascending.
std::vector<std::int32_t> AllMatchingEntries(const settings::SettingsView& table, std::int32_t total,
                                             std::string_view user);

// The password of an entry trimmed of spaces; empty when it has none.
std::string EntryPassword(const settings::SettingsView& table, std::int32_t number);

// passwordret: the trimmed password of the first entry (1 .. Total) whose
// trimmed, lower-cased name equals the trimmed, lower-cased username, or
// "NULL" + passwordtotal when none does (the member as it is then: a call
// made during a pump step may have changed it; the search keeps its bound).
// An entry without a name value has an empty name. Trimming takes spaces
// only. Stores Total in passwordtotal before the search and runs a
// message-pump step after reading it and after each existing entry that does
// not match.
//
// The store is read twice per call, whatever Total says: Total first, then
// the whole table once after the first pump step; the search visits only the
// entries the file holds. Throws AutomationError(kOverflow) as
// ParseEntryCount.
std::string LookUpPassword(const settings::SettingsStore& store, std::string_view username,
                           std::int32_t& passwordtotal);

}  // namespace vp::voxbridge
