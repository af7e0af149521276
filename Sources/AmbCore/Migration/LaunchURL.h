#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// What a launcher asks of the main application: ambrel://<action>?bundle=<id>&file=<path>&file=<path>.
// Plain value; any thread.
struct LaunchURL {
    inline static constexpr std::string_view scheme = "ambrel";
    inline static constexpr std::string_view launch = "launch";
    inline static constexpr std::string_view activate = "activate";

    std::string action;
    std::string bundleID;
    std::vector<std::string> files;

    bool operator==(const LaunchURL&) const = default;

    // The record, or nothing when the text is not a well-formed launch request. Says nothing about why.
    static std::optional<LaunchURL> parse(std::string_view url);

    // The URL text; every name and value comes back from `parse` exactly as it went in (any bytes).
    std::string text() const;
};

} // namespace amb
