#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace amb::CLI {

// The options of one command, from the arguments after its command word.
struct Options {
    // Integer values are clamped to ± this (about 31 years in seconds), so that no time computed from one
    // overflows.
    static constexpr std::int64_t maxMagnitude = 1'000'000'000;

    // Arguments that are neither an option nor an option's value, in order.
    std::vector<std::string> positional;
    // One entry per option, keyed without its two dashes; a flag holds "1".
    std::map<std::string, std::string> values;

    Options() = default;
    // An argument beginning with "--" is an option; the five flags take no value, every other option takes the
    // next argument whatever it looks like (the empty text when none is left). A key given twice keeps its
    // last value.
    explicit Options(const std::vector<std::string>& arguments);

    bool has(std::string_view key) const { return values.find(std::string(key)) != values.end(); }
    // The value as a decimal integer ("+7", "-3"; no spaces or units), clamped; `fallback` when the key is
    // missing, the value empty, not an integer, or beyond 64 bits.
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;

    static bool isFlag(std::string_view key);
};

} // namespace amb::CLI
