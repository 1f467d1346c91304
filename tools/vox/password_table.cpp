/*
 * Keeps a numbered table of users and passwords in a settings store: entry n has its name under
 * key n of one section and its password under key n of another, and "Total" says how far the
 * lookup searches. Reading goes through View; setting and removing each run as one Change
 * callback, which returns false with a reason to refuse. Both judge "Total" first, because
 * matching and numbering depend on it. New entries go to Total + 1, and removal closes the gaps it
 * makes, so the numbering within "Total" stays usable.
 */
#include "password_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "vp/password/password_lookup.h"
#include "vp/password/trim_spaces.h"
#include "vp/platform/automation_error.h"
#include "vp/settings/settings_store.h"

namespace vp::voxbridge {
namespace {

using settings::SettingsEditor;
using settings::SettingsStore;
using settings::SettingsView;

constexpr std::int64_t kLargestEntry = std::numeric_limits<std::int32_t>::max();

// Returns false so that a caller can record the reason and refuse in one statement; why may be
// null.
bool Fail(std::string* why, std::string message) {
  if (why != nullptr) *why = std::move(message);
  return false;
}

SettingsStore PasswordStore() { return SettingsStore(std::string(kPasswordApplication)); }

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string EntryKey(std::int64_t number) { return std::to_string(number); }

// The entry numbers that have a key in section, ascending.
std::vector<std::int64_t> EntryNumbersIn(const SettingsView& file, std::string_view section) {
  std::vector<std::int64_t> numbers;
  for (const std::string& key : file.Keys(section)) {
    // Keys that are not entry numbers, such as "Total", are passed over.
    if (const auto number = PasswordEntryNumber(key)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The entry numbers that have a key in either section, ascending, each once.
std::vector<std::int64_t> EntryNumbers(const SettingsView& file) {
  std::vector<std::int64_t> numbers = EntryNumbersIn(file, kNameSection);
  const std::vector<std::int64_t> passwords = EntryNumbersIn(file, kPasswordSection);
  numbers.insert(numbers.end(), passwords.begin(), passwords.end());
  std::sort(numbers.begin(), numbers.end());
  // An entry with both a name and a password was collected twice; unique drops only neighbours, so
  // the sort has to come first.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

struct Total {
  std::int32_t count = 0;  // N as the lookup reads it
  // Decides whether "Total" may be rewritten. " 7 " is plain, "7x" is not, whatever count
  // ParseEntryCount takes from it.
  bool plain = true;       // missing, or digits with spaces around
};

// "Total" as the lookup reads it, or nullopt when the lookup fails on it.
std::optional<Total> ReadTotal(const SettingsView& file) {
  const std::optional<std::string> text = file.Read(kPasswordSection, kTotalKey);
  Total total;
  try {
    total.count = ParseEntryCount(text.value_or(""));
  } catch (const AutomationError&) {
    return std::nullopt;
  }
  total.plain = !text || IsDigits(TrimSpaces(*text));
  return total;
}

// True when password reads like the lookup's answer for a user without an
// entry: "NULL" and a decimal number.
bool LooksLikeNotFound(std::string_view password) {
  // "NULL12" and "NULL-3" match; "NULL" alone does not, since IsDigits is false for empty text.
  if (!password.starts_with("NULL")) return false;
  std::string_view number = password.substr(4);
  if (number.starts_with('-')) number.remove_prefix(1);
  return IsDigits(number);
}

std::string TotalOutOfRange() {
  return "\"Total\" of the password table is out of range; correct it by hand first; nothing changed";
}

std::string TotalNotPlain() {
  return "\"Total\" of the password table is not a plain count of entries; correct it by hand first; nothing "
         "changed";
}

// Removes the entries numbered in matches (ascending, within 1..count) and
// moves the later entries in 1..count down over the gaps.
void RemoveAndRenumber(SettingsEditor& file, std::int32_t count, const std::vector<std::int64_t>& matches) {
  // Either half may be missing, and a missing half stays missing after the move.
  struct Entry {
    std::optional<std::string> name, password;
  };
  std::vector<std::int64_t> affected;  // numbers whose values may change
  std::map<std::int64_t, Entry> moved;  // new number -> what moves there
  // First pass, reading only: the values to move are copied before anything is written, so no
  // write can change what a later move reads. With count 5 and matches 2 and 4, entry 3 is due at
  // 2 and entry 5 at 3. Matches must not be empty, as front() is read here.
  for (const std::int64_t number : EntryNumbers(file)) {
    // Numbers ascend, so the rest lie beyond "Total" too and keep their place.
    if (number > count) break;
    if (number < matches.front()) continue;
    affected.push_back(number);
    // The number of matches below this entry, which is how far it moves down: 1 for entry 3, 2 for
    // entry 5.
    const auto shift = std::lower_bound(matches.begin(), matches.end(), number) - matches.begin();
    if (std::binary_search(matches.begin(), matches.end(), number)) continue;
    const std::string key = EntryKey(number);
    moved[number - shift] = {file.Read(kNameSection, key), file.Read(kPasswordSection, key)};
  }
  // A target number may have had no keys at all. If entry 3 were missing in the example, 3 would
  // enter the list only here, as the new place of entry 5.
  for (const auto& [number, entry] : moved) affected.push_back(number);
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());

  const auto place = [&](std::string_view section, const std::string& key, const std::optional<std::string>& value) {
    if (value) {
      file.Write(section, key, *value);
    } else {
      file.Remove(section, key);
    }
  };
  // Second pass: a number that receives an entry is overwritten, one that receives none is
  // emptied. In the example 2 and 3 are written, 4 and 5 removed, and "Total" becomes 3.
  for (const std::int64_t number : affected) {
    const auto found = moved.find(number);
    const Entry entry = found != moved.end() ? found->second : Entry{};
    place(kNameSection, EntryKey(number), entry.name);
    place(kPasswordSection, EntryKey(number), entry.password);
  }
  file.Write(kPasswordSection, kTotalKey, std::to_string(count - static_cast<std::int64_t>(matches.size())));
}

}  // namespace

bool SetPassword(std::string_view user, std::string_view password, std::string* why) {
  const std::string_view name = TrimSpaces(user);
  if (name.empty()) return Fail(why, "no user name given");
  if (!password.empty() && (password.front() == ' ' || password.back() == ' ')) {
    return Fail(why, "the password starts or ends with a space, which the password lookup drops");
  }
  if (LooksLikeNotFound(password)) {
    return Fail(why, "the password reads like the lookup's answer for an unknown user (NULL and a number)");
  }
  std::string reason;
  const bool changed = PasswordStore().Change(
      [&](SettingsEditor& file) {
        const std::optional<Total> total = ReadTotal(file);
        if (!total) return Fail(&reason, TotalOutOfRange());
        std::string problem;
        // A known user only gets a new password. Names and "Total" stay as they are, which is why
        // this works even when "Total" is not plain.
        if (const auto entry = FirstMatchingEntry(file, total->count, name)) {
          if (!file.Write(kPasswordSection, EntryKey(*entry), password, &problem)) {
            return Fail(&reason, "the password cannot be stored: " + problem);
          }
          return true;
        }
        if (!total->plain) return Fail(&reason, TotalNotPlain());
        const std::vector<std::int64_t> numbers = EntryNumbers(file);
        // The numbers are sorted, so the last one is the highest.
        if (!numbers.empty() && numbers.back() > total->count) {
          return Fail(&reason, "the password table holds entries numbered above its \"Total\" of " +
                                   std::to_string(total->count) +
                                   ", which a new entry would overwrite; correct the table by hand first; nothing "
                                   "changed");
        }
        // Must precede the addition below, which would overflow a 32-bit count.
        if (total->count >= kLargestEntry) return Fail(&reason, "the password table is full");
        const std::string key = EntryKey(total->count + 1);
        if (!file.Write(kNameSection, key, name, &problem)) {
          return Fail(&reason, "the user name cannot be stored: " + problem);
        }
        if (!file.Write(kPasswordSection, key, password, &problem)) {
          return Fail(&reason, "the password cannot be stored: " + problem);
        }
        // "Total" is raised last, once both halves of the entry are in place: a table of 3 gets
        // entry 4, then "Total" 4.
        return file.Write(kPasswordSection, kTotalKey, key);
      },
      &reason);
  if (!changed) Fail(why, reason);
  return changed;
}

std::optional<std::string> GetPassword(std::string_view user) {
  std::optional<std::string> password;
  PasswordStore().View([&](const SettingsView& file) {
    const std::optional<Total> total = ReadTotal(file);
    // An unusable "Total" gives the same empty answer as an unknown user; no reason is reported.
    if (!total) return;
    if (const auto entry = FirstMatchingEntry(file, total->count, user)) password = EntryPassword(file, *entry);
  });
  return password;
}

PasswordRemoval RemovePassword(std::string_view user, std::string* why) {
  const std::string_view name = TrimSpaces(user);
  if (name.empty()) {
    Fail(why, "no user name given");
    return PasswordRemoval::kFailed;
  }
  PasswordRemoval result = PasswordRemoval::kFailed;
  std::string reason;
  const bool changed = PasswordStore().Change(
      [&](SettingsEditor& file) {
        // Set again on each run of the callback, so the outcome does not depend on an earlier run.
        result = PasswordRemoval::kFailed;
        const std::optional<Total> total = ReadTotal(file);
        if (!total) return Fail(&reason, TotalOutOfRange());
        // Takes all of the user's entries, not just the first: SetPassword updates only the first
        // match, so a duplicate left behind would bring back an older password.
        const std::vector<std::int32_t> found = AllMatchingEntries(file, total->count, name);
        const std::vector<std::int64_t> matches(found.begin(), found.end());
        if (matches.empty()) {
          result = PasswordRemoval::kNotStored;
          // Nothing was edited, but true keeps this apart from a failure; result carries the
          // difference.
          return true;
        }
        if (!total->plain) return Fail(&reason, TotalNotPlain());
        RemoveAndRenumber(file, total->count, matches);
        result = PasswordRemoval::kRemoved;
        return true;
      },
      &reason);
  if (!changed) {
    Fail(why, reason);
    // The callback may have set kRemoved before the change failed as a whole, so result is not
    // used here.
    return PasswordRemoval::kFailed;
  }
  return result;
}

}  // namespace vp::voxbridge
