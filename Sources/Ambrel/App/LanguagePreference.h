#pragma once

#include "Ambrel/App/DefaultsStore.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace amb {

// The language the user chose for Ambrel, kept as the defaults key "AppleLanguages" (a list of codes) and
// applied at the next start.
namespace LanguagePreference {

inline constexpr std::string_view key = "AppleLanguages";

struct Language {
    std::string_view code;
    // Shown as it is, in its own language.
    std::string_view name;
};

inline constexpr std::array<Language, 5> languages {{
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"es", "Español"},
    {"it", "Italiano"},
}};

// The code of the first supported language that begins the list's first entry ("de-CH" → "de"); "" when the
// key is absent, not a non-empty list of texts, or names no supported language.
std::string current(const DefaultsStore& defaults);

// Stores the list of just `code`, or removes the key for "". Throws std::system_error when it cannot be written.
void store(DefaultsStore& defaults, std::string_view code);

// The supported language of the environment's LC_ALL, LC_MESSAGES or LANG (the first one set
// of these); "" when it names none.
std::string systemLanguage(const std::function<const char*(const char*)>& environment);

// Sets the language of every later lookup: the stored choice, else the system's. Once, before any text.
void apply(const DefaultsStore& defaults);

} // namespace LanguagePreference
} // namespace amb
