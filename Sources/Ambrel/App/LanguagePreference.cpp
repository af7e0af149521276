/*
 * Chooses the language of text lookups. apply prefers the stored list's first entry, read through
 * current, and otherwise uses the environment through systemLanguage, then passes the code
 * (possibly empty) to Localization. Both map text to a code through supported, which matches
 * prefixes against languages in their listed order.
 */
#include "Ambrel/App/LanguagePreference.h"

#include "AmbCore/Support/Localization.h"

#include <algorithm>
#include <cstdlib>

namespace amb::LanguagePreference {
namespace {

std::string supported(std::string_view entry)
{
    // A plain prefix match: "de-CH" and "de_DE.UTF-8" both give "de", while "C" gives "".
    for (const auto& language : languages)
        if (entry.starts_with(language.code))
            return std::string(language.code);
    return {};
}

} // namespace

std::string current(const DefaultsStore& defaults)
{
    const auto value = defaults.value(key);
    if (!value || !value->is_array() || value->empty()
        || !std::all_of(value->begin(), value->end(), [](const nlohmann::json& entry) { return entry.is_string(); }))
        return {};
    // Only the first entry counts: ["pt", "it"] gives "", not "it".
    return supported(value->front().get<std::string>());
}

std::string systemLanguage(const std::function<const char*(const char*)>& environment)
{
    // Not LANGUAGE: this program sets it for its own lookups, and a restart inherits it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that is set and non-empty decides alone: LC_ALL=C with LANG=de_DE
        // gives "", because LANG is never read.
        const char* value = environment(name);
        if (!value || !*value)
            continue;
        std::string_view rest = value;
        // Walks a colon-separated list: "pt:es" tries "pt", which is unsupported, and then returns
        // "es".
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (auto code = supported(rest.substr(0, colon)); !code.empty())
                return code;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        return {};
    }
    return {};
}

void apply(const DefaultsStore& defaults)
{
    std::string code = current(defaults);
    if (code.empty())
        code = systemLanguage([](const char* name) { return std::getenv(name); });
    Localization::setLanguage(code);
}

void store(DefaultsStore& defaults, std::string_view code)
{
    // Removing the key, rather than storing an empty list, lets the system language apply at the
    // next start.
    if (code.empty())
        defaults.remove(key);
    else
        defaults.set(key, nlohmann::json::array({std::string(code)}));
}

} // namespace amb::LanguagePreference
