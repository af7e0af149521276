#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace amb::scan {

struct Args {
    bool json = false;
    bool all = false;
    bool includeApple = false;
    // Absolute, after tilde expansion, in the order given.
    std::vector<std::filesystem::path> paths;
    bool onlyRoots = false;
};

struct ShowUsage {};
struct ArgsError {
    std::string message; // already translated
};

// The arguments after the program's name, read in order; stops at "-h"/"--help" or the first error.
std::variant<Args, ShowUsage, ArgsError> parseArgs(const std::vector<std::string>& arguments);

// "~" and "~/…" become the home folder, "~user/…" that user's; a relative path is made absolute
// against the working folder; a trailing "/" is dropped.
std::filesystem::path expandedPath(const std::string& text);

} // namespace amb::scan
