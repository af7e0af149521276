// The privacy guard on arbitrary input: personal values before the first NUL byte (one a line), a JSON
// document after it. The data check answers only with its own Problem; every needle is refused as a text
// of its own; and an event that the event check passes holds no needle in any text the guard walks (its
// letters and numbers compared, whatever separates them).
#include "AmbCore/Diagnostics/DiagnosticsGuard.h"
#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Diagnostics/DiagnosticsText.h"
#include "AmbCore/Json/JsonText.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

constexpr std::int64_t now = 1791201600;
const std::set<std::string> unwalked = {"batch", "consent", "mac", "host", "guest", "hash"};

void expectNoNeedle(const nlohmann::json& value, const std::vector<std::string>& needles)
{
    if (value.is_object()) {
        for (const auto& [key, entry] : value.items())
            if (!unwalked.contains(key))
                expectNoNeedle(entry, needles);
    } else if (value.is_array()) {
        for (const auto& element : value)
            expectNoNeedle(element, needles);
    } else if (value.is_string()) {
        std::string letters;
        const auto lower = amb::DiagnosticsText::composed(amb::DiagnosticsText::lowercased(value.get<std::string>()));
        for (const auto& word : amb::DiagnosticsText::words(lower))
            letters += word;
        for (const auto& needle : needles)
            if (letters.find(needle) != std::string::npos)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = std::min(input.find('\0'), input.size());
    std::vector<std::string> personal;
    for (std::string_view rest = input.substr(0, split); !rest.empty();) {
        const auto line = std::min(rest.find('\n'), rest.size());
        personal.emplace_back(rest.substr(0, line));
        rest.remove_prefix(std::min(line + 1, rest.size()));
    }
    const std::string_view document = split < input.size() ? input.substr(split + 1) : std::string_view();

    const auto needles = amb::DiagnosticsGuard::needles(personal);
    for (const auto* list : {&needles.anywhere, &needles.whole}) {
        if (!std::is_sorted(list->begin(), list->end()))
            std::abort();
        for (const auto& needle : *list) {
            try {
                amb::DiagnosticsGuard::checkString(needle, needles, std::string("bundleId"));
                std::abort();
            } catch (const amb::DiagnosticsGuard::Problem&) {
            }
        }
    }
    try {
        amb::DiagnosticsGuard::check(document, personal);
    } catch (const amb::DiagnosticsGuard::Problem&) {
    }

    std::optional<amb::DiagnosticEvent> event;
    try {
        event = amb::decodeJsonText<amb::DiagnosticEvent>(document);
    } catch (const amb::JsonError&) {
        return 0;
    }
    if (!amb::DiagnosticsGuard::check(*event, personal, now))
        return 0;
    const auto encoded = amb::DiagnosticsJson::encodeCompact(*event);
    if (!encoded)
        std::abort();
    expectNoNeedle(amb::JsonText::parse(*encoded), needles.anywhere);
    return 0;
}
