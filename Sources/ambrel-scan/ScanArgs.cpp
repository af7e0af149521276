/*
 * Turns the scanner's command-line words into one of three results: an Args value, a request for
 * usage, or an already translated error. parseArgs reads the words once, left to right. When it
 * meets --path, it consumes the following word and passes it through expandedPath. expandedPath
 * expands a leading tilde, joins a relative path to the working folder and strips trailing
 * slashes, so every folder in Args::paths is absolute in the normal case.
 */
#include "ScanArgs.h"

#include "ScanStrings.h"

#include "AmbCore/Support/Folders.h"

#include <pwd.h>

namespace amb::scan {
namespace fs = std::filesystem;

fs::path expandedPath(const std::string& text)
{
    std::string path = text;
    if (path.starts_with("~")) {
        const auto slash = path.find('/');
        // The user name runs from after "~" up to the first slash. For "~bob/src", slash is 4, so
        // user is "bob" and rest is "/src". For a bare "~", both are empty and the home folder is
        // used.
        const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
        if (user.empty()) {
            path = Folders::home().string() + rest;
        } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
            path = entry->pw_dir + rest;
        }
    }
    fs::path result(path);
    if (result.is_relative()) {
        // The non-throwing overload is used, so an unreadable working folder does not raise an
        // exception here.
        std::error_code ec;
        result = fs::current_path(ec) / result;
    }
    std::string plain = result.string();
    // The size > 1 test keeps the root "/" intact, while "/a/b//" becomes "/a/b".
    while (plain.size() > 1 && plain.back() == '/')
        plain.pop_back();
    return plain;
}

std::variant<Args, ShowUsage, ArgsError> parseArgs(const std::vector<std::string>& arguments)
{
    Args args;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--json")
            args.json = true;
        else if (argument == "--all")
            args.all = true;
        else if (argument == "--include-apple")
            args.includeApple = true;
        else if (argument == "--only-roots")
            args.onlyRoots = true;
        else if (argument == "--path") {
            // A final "--path" has no word after it to take as the folder.
            if (i + 1 == arguments.size())
                return ArgsError{std::string(S(Text::pathNeedsFolder))};
            // Pre-incrementing i consumes the folder word, so it is never read as an option. This
            // also means "--path --json" takes "--json" as a folder.
            args.paths.push_back(expandedPath(arguments[++i]));
        } else if (argument == "-h" || argument == "--help")
            return ShowUsage{};
        else
            return ArgsError{fill(S(Text::unknownArgument), {argument})};
    }
    // Repeated flags are harmless. Whichever comes first, help or an error, ends parsing.
    return args;
}

} // namespace amb::scan
