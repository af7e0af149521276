#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace amb {

// The anchored regular expressions of schema string patterns, compiled once per process.
namespace SchemaRegex {

// A compiled expression; immutable, shared by every thread.
class Expression {
public:
    virtual ~Expression() = default;
    // Whether the expression matches the whole text (UTF-8 in, matched over its UTF-16 units).
    virtual bool matches(std::string_view text) const = 0;
};

// Guards the cache; callers hold it around `compiled`.
std::mutex& lock();

// The expression for a pattern that begins with "^" and ends with "$", matching whole texts only;
// nothing when the pattern is not anchored or does not compile (then nothing is cached).
std::shared_ptr<const Expression> compiled(const std::string& pattern);

// `compiled` with the lock taken for the call.
std::shared_ptr<const Expression> compiledLocking(const std::string& pattern);

} // namespace SchemaRegex
} // namespace amb
