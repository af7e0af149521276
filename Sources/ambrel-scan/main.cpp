// ambrel-scan: scans the application folders and lists Intel-only and 32-bit apps, or prints the whole
// scan as JSON. Runs start to end on the main thread; writes nothing but standard output and error.
#include "ScanArgs.h"
#include "ScanReport.h"
#include "ScanStrings.h"

#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Scanner/AppScanner.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// write may accept only part of the text, so the loop writes the rest. EINTR is retried, and any
// other error silently drops whatever output remains.
void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Argument errors and JSON errors exit with status 2, prefixed with the program name, on standard
// error.
[[noreturn]] void fail(std::string_view message)
{
    writeAll(STDERR_FILENO, "ambrel-scan: " + std::string(message) + "\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace amb;
    using namespace amb::scan;

    // When argc is 0, argv holds no program name to skip, so nothing is skipped.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = parseArgs(arguments);
    // Help goes to standard output and exits with status 0.
    if (std::holds_alternative<ShowUsage>(parsed)) {
        writeAll(STDOUT_FILENO, std::string(S(Text::usage)) + "\n");
        return 0;
    }
    if (const auto* error = std::get_if<ArgsError>(&parsed))
        fail(error->message);
    const Args& args = std::get<Args>(parsed);

    // The default roots come first, followed by the --path folders in the order given.
    // --only-roots without any --path leaves nothing to scan.
    std::vector<std::filesystem::path> roots;
    if (!args.onlyRoots)
        roots = AppScanner::defaultRoots();
    roots.insert(roots.end(), args.paths.begin(), args.paths.end());
    const auto report = AppScanner({roots, args.includeApple, 3}).scan();

    if (args.json) {
        std::string text;
        // A JsonError during writing ends the program through fail instead of printing partial
        // JSON.
        try {
            text = JsonText::write(writeJson(report), JsonText::Style::pretty);
        } catch (const JsonError& error) {
            fail("JSON: " + error.description());
        }
        writeAll(STDOUT_FILENO, text + "\n");
        return 0;
    }
    // textReport already ends every line with "\n", so nothing is appended here.
    writeAll(STDOUT_FILENO, textReport(report, args.all));
    return 0;
}
