/*
 * Compiles anchored schema patterns with ICU into `Expression` objects, cached for the whole
 * process by pattern text. `compiled` strips the outer "^…$", wraps the body as "\A(?:…)\z",
 * compiles it and stores the result, so later calls with the same text return the same shared
 * object. The cache is a plain map that `compiled` does not lock itself, so concurrent callers go
 * through `compiledLocking` or hold `lock()` around the call. A pattern that fails is not cached,
 * so it is compiled again on every call.
 */
#include "AmbCore/Diagnostics/SchemaRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>

namespace amb::SchemaRegex {
namespace {

class IcuExpression final : public Expression {
public:
    explicit IcuExpression(std::unique_ptr<icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}

    bool matches(std::string_view text) const override
    {
        // Text comes in as UTF-8 and is matched over UTF-16 units. `find` is enough because the
        // compiled pattern already carries \A and \z. Any ICU error reads as no match.
        const icu::UnicodeString units =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        UErrorCode status = U_ZERO_ERROR;
        // A pattern is shared between threads; each match gets a matcher of its own.
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(units, status));
        if (U_FAILURE(status) || !matcher)
            return false;
        const bool found = matcher->find(status);
        return U_SUCCESS(status) && found;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

std::map<std::string, std::shared_ptr<const Expression>, std::less<>>& cache()
{
    // A function-local static, so the map is built on first use.
    static std::map<std::string, std::shared_ptr<const Expression>, std::less<>> expressions;
    return expressions;
}

} // namespace

std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const Expression> compiled(const std::string& pattern)
{
    auto& expressions = cache();
    if (const auto found = expressions.find(pattern); found != expressions.end())
        return found->second;
    // E.g. "^ab" fails here. "^$" passes and gives "\A(?:)\z", which matches only the empty text.
    if (pattern.size() < 2 || pattern.front() != '^' || pattern.back() != '$')
        return nullptr;
    // "\z" rather than "$": a value with a trailing line break must not pass.
    const std::string anchored = "\\A(?:" + pattern.substr(1, pattern.size() - 2) + ")\\z";
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(anchored.data(), static_cast<std::int32_t>(anchored.size()))), 0,
        where, status));
    if (U_FAILURE(status) || !regex)
        return nullptr;
    auto expression = std::make_shared<const IcuExpression>(std::move(regex));
    expressions.emplace(pattern, expression);
    return expression;
}

std::shared_ptr<const Expression> compiledLocking(const std::string& pattern)
{
    const std::lock_guard guard(lock());
    return compiled(pattern);
}

} // namespace amb::SchemaRegex
