#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace amb {

// The English text is the message id; translations come from the compiled "ambrel" catalogs.
std::string translate(const char* english);

// L("English text") or L("Opened {} of {}", a, b): looks the text up, then fills its {} fields.
inline std::string L(const char* english) { return translate(english); }

template <typename... Args>
std::string L(const char* english, Args&&... args)
{
    return fmt::format(fmt::runtime(translate(english)), std::forward<Args>(args)...);
}

namespace Localization {

// Languages the application ships, English first.
inline constexpr std::string_view supportedLanguages[] = {"en", "de", "fr", "es", "it"};

// Switches every later lookup to a language code ("de", "fr", …; "en" or "" = English).
void setLanguage(std::string_view code);

// Current language code ("en" when none was chosen).
std::string language();

// Folder holding <lang>/LC_MESSAGES/ambrel.mo: $AMBREL_LOCALE_DIR, else <program folder>/../share/locale,
// else the build tree's.
std::string catalogFolder();

} // namespace Localization
} // namespace amb
