/*
 * Splits a command's arguments into positional words and a map of `--key` options, then reads
 * option values back as bounded integers. The constructor asks isFlag whether an option takes the
 * next argument as its value.
 */
#include "Ambrel/CLI/CLIOptions.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace amb::CLI {

bool Options::isFlag(std::string_view key)
{
    static constexpr std::array<std::string_view, 5> flags = {"yes-download", "setup", "suspend", "window",
                                                              "keep-running"};
    return std::find(flags.begin(), flags.end(), key) != flags.end();
}

Options::Options(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        const std::string key = argument.substr(2);
        // A flag never takes the next argument, so in `--setup x` the `x` stays positional.
        if (isFlag(key))
            values[key] = "1";
        else if (i + 1 < arguments.size())
            values[key] = arguments[++i];
        else
            values[key] = "";
    }
}

std::int64_t Options::integer(std::string_view key, std::int64_t fallback) const
{
    const auto found = values.find(std::string(key));
    if (found == values.end())
        return fallback;
    std::string_view text = found->second;
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    // The '+' is stripped by hand because from_chars accepts only '-'. The digit check makes "+-5"
    // fall back instead of parsing as -5.
    if (text.empty() || (plus && (text.front() < '0' || text.front() > '9')))
        return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return fallback;
    // For example, "5000000000" parses and is clamped to 1000000000, while "99999999999999999999"
    // overflows 64 bits and returns fallback.
    return std::clamp(value, -maxMagnitude, maxMagnitude);
}

} // namespace amb::CLI
