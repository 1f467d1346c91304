#pragma once
// Changes to the password table that the client engine's password lookup
// reads (LookUpPassword in vp/password/password_lookup.h): the application "Talvoren",
// "Passwords"/"Total" = N, "ActualPasswords"/"1".."N" the names and
// "Passwords"/"1".."N" the passwords, in the current user's settings store.
//
//   std::string why;
//   if (!vp::voxbridge::SetPassword("alice", "s3cret", &why)) report(why);
//   std::optional<std::string> password = vp::voxbridge::GetPassword("Alice");
//   if (vp::voxbridge::RemovePassword("alice", &why) == PasswordRemoval::kNotStored) ...
//
// Users are matched by the lookup's own matcher (FirstMatchingEntry and
// AllMatchingEntries): the user name and each entry's name trimmed of spaces
// and lower-cased by the user's locale, then compared exactly; only entries
// 1..N count, N read from "Total" by the lookup's ParseEntryCount.
//
// Every change is one SettingsStore::Change: its values change together or
// not at all, and concurrent changes are not lost. Values the kit does not
// change stay as they were, comments and the order of entries included.
//
// What is refused (false or kFailed, why says so, nothing written):
//   - a user name that is empty after trimming, or that the store cannot
//     hold (not UTF-8, a NUL character);
//   - a password the store cannot hold, one with a space at either end (the
//     lookup would drop it), or one that reads like the lookup's not-found
//     answer ("NULL" and a decimal number, such as NULL3);
//   - a "Total" out of the 32-bit signed range (the lookup fails on it);
//   - adding or removing entries when "Total" is not a plain count (digits
//     only, spaces around allowed; missing counts as 0), since rewriting it
//     would silently change what the author meant; replacing the password
//     of a matching entry still works;
//   - adding an entry when an entry numbered above N exists in either
//     section: the lookup ignores it, and N+1 would overwrite it.
// Messages never contain a password.

#include <optional>
#include <string>
#include <string_view>

namespace vp::voxbridge {

// Stores password for user: replaces the password of the first entry in
// 1..N that matches user (its name stays as it is), or else adds entry N+1
// with user trimmed of spaces as its name and sets "Total" to N+1 in
// decimal. True when the lookup now gives password for user.
bool SetPassword(std::string_view user, std::string_view password, std::string* why = nullptr);

// What the lookup returns for user, or nullopt when it finds no entry (it
// would return "NULL" and N) or "Total" is out of range (it would fail).
// A missing or untrusted store has no entries.
std::optional<std::string> GetPassword(std::string_view user);

enum class PasswordRemoval {
  kRemoved,    // every matching entry in 1..N was removed
  kNotStored,  // no entry in 1..N matched; nothing was written
  kFailed,     // refused or not written (why says so); nothing changed
};

// Removes every entry in 1..N that matches user and moves the later entries
// in 1..N down to close the gaps, so entry numbers stay contiguous; N drops
// by the number removed. Entries above N are left where they are.
PasswordRemoval RemovePassword(std::string_view user, std::string* why = nullptr);

}  // namespace vp::voxbridge
