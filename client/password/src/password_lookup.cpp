#include "vp/password/password_lookup.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "basic_val.h"
#include "vp/password/trim_spaces.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/message_pump.h"
#include "vp/platform/text.h"

namespace vp::voxbridge {
namespace {

struct LocaleFree {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The nearest integer to value, a half going to the even neighbour; nullopt
// when that lies outside the 32-bit signed range (or value is not finite).
std::optional<std::int32_t> RoundHalfEvenToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double below = std::floor(value);
  const double fraction = value - below;  // exact: below and value share the exponent range
  double rounded = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

// The character classes of the user's locale (LC_ALL, LC_CTYPE, LANG) when
// it is a UTF-8 locale, else those of C.UTF-8; null when neither can be made
// (then only ASCII letters are lowered).
LocalePtr UserCharacterLocale() {
  LocalePtr user(::newlocale(LC_CTYPE_MASK, "", nullptr));
  if (user && std::strcmp(::nl_langinfo_l(CODESET, user.get()), "UTF-8") == 0) return user;
  return LocalePtr(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr));
}

// Lowers UTF-8 text code point by code point with one locale's rules.
class UserLowerCase {
 public:
  UserLowerCase() : locale_(UserCharacterLocale()) {}

  std::string operator()(std::string_view utf8) const {
    std::string lowered;
    lowered.reserve(utf8.size());
    while (!utf8.empty()) {
      const auto code_point = DecodeUtf8(utf8);
      if (!code_point) {  // a byte that is not UTF-8 stays as it is
        lowered += utf8.front();
        utf8.remove_prefix(1);
        continue;
      }
      AppendUtf8(Lower(code_point->value), lowered);
      utf8.remove_prefix(code_point->length);
    }
    return lowered;
  }

 private:
  char32_t Lower(char32_t c) const {
    if (!locale_) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    const wint_t lowered = ::towlower_l(static_cast<wint_t>(c), locale_.get());
    const auto result = static_cast<char32_t>(lowered);
    // Only a valid scalar value may be written back as UTF-8.
    return result > 0x10FFFF || (result >= 0xD800 && result <= 0xDFFF) ? c : result;
  }

  LocalePtr locale_;
};

// The entries in 1..total that have a name value, ascending.
std::vector<std::int32_t> NamedEntries(const settings::SettingsView& table, std::int32_t total) {
  std::vector<std::int32_t> named;
  for (const std::string& key : table.Keys(kNameSection)) {
    if (const auto number = PasswordEntryNumber(key); number && *number <= total) named.push_back(*number);
  }
  std::sort(named.begin(), named.end());
  return named;
}

}  // namespace

std::int32_t ParseEntryCount(std::string_view text) {
  const std::optional<double> number = BasicVal(TrimSpaces(text));
  const std::optional<std::int32_t> count = number ? RoundHalfEvenToInt32(*number) : std::nullopt;
  if (!count) throw AutomationError(Status::kOverflow, "passwordret: Total does not fit a 32-bit signed integer");
  return *count;
}

std::string LowerCaseForUser(std::string_view utf8) { return UserLowerCase()(utf8); }

std::optional<std::int32_t> PasswordEntryNumber(std::string_view key) {
  if (key.empty() || key.size() > 10 || key.front() == '0') return std::nullopt;
  std::int64_t number = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

std::string PasswordNameKey(std::string_view name) { return UserLowerCase()(TrimSpaces(name)); }

std::optional<std::int32_t> FirstMatchingEntry(const settings::SettingsView& table, std::int32_t total,
                                               std::string_view user,
                                               const std::function<void()>& after_mismatch) {
  // Only the entries that exist are visited: an entry without a name value
  // has an empty name, so it can match only an empty user name, and then the
  // first of them in 1..total is the match. Any total thus costs time in
  // proportion to the table, not to the number it names.
  const UserLowerCase lower;
  const std::string wanted = lower(TrimSpaces(user));
  std::int64_t unnamed = 1;  // the lowest number not yet known to have a name value
  for (const std::int32_t number : NamedEntries(table, total)) {
    if (wanted.empty() && number > unnamed) break;  // entry `unnamed` comes first and matches
    if (lower(TrimSpaces(table.Read(kNameSection, std::to_string(number)).value_or(""))) == wanted) return number;
    unnamed = static_cast<std::int64_t>(number) + 1;
    if (after_mismatch) after_mismatch();
  }
  if (wanted.empty() && unnamed <= total) return static_cast<std::int32_t>(unnamed);
  return std::nullopt;
}

std::vector<std::int32_t> AllMatchingEntries(const settings::SettingsView& table, std::int32_t total,
                                             std::string_view user) {
  const UserLowerCase lower;
  const std::string wanted = lower(TrimSpaces(user));
  std::vector<std::int32_t> matches;
  for (const std::int32_t number : NamedEntries(table, total)) {
    if (lower(TrimSpaces(table.Read(kNameSection, std::to_string(number)).value_or(""))) == wanted) {
      matches.push_back(number);
    }
  }
  return matches;
}

std::string EntryPassword(const settings::SettingsView& table, std::int32_t number) {
  return std::string(TrimSpaces(table.Read(kPasswordSection, std::to_string(number)).value_or("")));
}

std::string LookUpPassword(const settings::SettingsStore& store, std::string_view username,
                           std::int32_t& passwordtotal) {
  const std::int32_t total = ParseEntryCount(store.Read(kPasswordSection, kTotalKey).value_or(""));
  passwordtotal = total;
  PumpMessages();

  // The table is read once, after the pump step.
  std::optional<std::string> password;
  store.View([&](const settings::SettingsView& table) {
    if (const auto entry = FirstMatchingEntry(table, total, username, PumpMessages)) {
      password = EntryPassword(table, *entry);
    }
  });
  if (password) return *password;
  // The member as it is now: a call made during a pump step may have changed it.
  return "NULL" + std::to_string(passwordtotal);
}

}  // namespace vp::voxbridge
