#include "AmbCore/Scanner/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace amb::Graphemes {
namespace {

struct UTextClose {
    void operator()(UText* text) const { utext_close(text); }
};

// Calls `visit(begin, end)` with byte offsets for each cluster until it returns false.
template <typename Visit>
void walk(std::string_view text, Visit visit)
{
    if (text.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextClose> utext(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    // Creating an iterator costs far more than using one; each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> iter(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iter) {
        // Without ICU's rules, fall back to bytes rather than fail.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!visit(i, i + 1))
                return;
        return;
    }
    iter->setText(utext.get(), status);
    std::int32_t begin = iter->first();
    for (std::int32_t end = iter->next(); end != icu::BreakIterator::DONE; begin = end, end = iter->next())
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end)))
            return;
}

} // namespace

std::size_t count(std::string_view text)
{
    std::size_t n = 0;
    walk(text, [&](std::size_t, std::size_t) { ++n; return true; });
    return n;
}

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> clusters;
    walk(text, [&](std::size_t begin, std::size_t end) {
        clusters.push_back(text.substr(begin, end - begin));
        return true;
    });
    return clusters;
}

std::string_view prefix(std::string_view text, std::size_t n)
{
    std::size_t bytes = 0, taken = 0;
    if (n == 0)
        return text.substr(0, 0);
    walk(text, [&](std::size_t, std::size_t end) {
        bytes = end;
        return ++taken < n;
    });
    return text.substr(0, bytes);
}

} // namespace amb::Graphemes
