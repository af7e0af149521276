#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The scanner's own translations: a built-in table, no catalogs.
namespace amb::scan {

// The user's languages in order, from LANGUAGE (a colon-separated list) and the message locale
// (LC_ALL, else LC_MESSAGES, else LANG). As with gettext, LANGUAGE counts only when that locale is set and
// is not the plain "C" or "POSIX" one (C.UTF-8 counts as set).
std::vector<std::string> preferredLanguages();

// The translation of an English text for the first supported language of `languages`; English when
// "en" comes first or nothing matches.
std::string_view S(std::string_view english, const std::vector<std::string>& languages);
// The same for the user's languages.
std::string_view S(std::string_view english);

// Fills "%d" and "%@" placeholders in order.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values);

namespace Text {
inline constexpr std::string_view app = "App";
inline constexpr std::string_view version = "Version";
inline constexpr std::string_view architectures = "Architectures";
inline constexpr std::string_view status = "Status";
inline constexpr std::string_view intelOnly = "Intel only";
inline constexpr std::string_view universal = "Universal";
inline constexpr std::string_view appleSilicon = "Apple silicon";
inline constexpr std::string_view bits32 = "32-bit";
inline constexpr std::string_view unknown = "Unknown";
inline constexpr std::string_view pathNeedsFolder = "--path needs a folder";
inline constexpr std::string_view unknownArgument = "unknown argument %@";
inline constexpr std::string_view summary =
    "%d apps scanned in %@ s · Intel only %d · Universal %d · Apple silicon %d · 32-bit %d · unknown %d";
extern const std::string_view usage;
extern const std::string_view closing;
} // namespace Text

} // namespace amb::scan
