/*
 * Builds small Mach-O files by running clang, ld64.lld and llvm-lipo as child processes with their
 * output discarded. find() locates the tools on PATH, and compile() writes C source beside the
 * object file and compiles it. dylib() and executable() compile generated source and then link it.
 * Each step returns false on failure rather than throwing, and linking and merging first check
 * that their tool was found.
 */
#include "Support/MachOToolchain.h"

#include "Support/AppFixtures.h"

#include "AmbCore/Support/ChildProcess.h"

#include <cstdlib>
#include <unistd.h>

namespace amb::test {
namespace fs = std::filesystem;
namespace {

// arm64 targets macOS 11.0 and every other arch 10.13, e.g. "x86_64-apple-macos10.13".
std::string target(const std::string& arch) { return arch + "-apple-macos" + (arch == "arm64" ? "11.0" : "10.13"); }

std::vector<std::string> ldBase(const std::string& linker, const std::string& arch)
{
    // Every link states macOS 11.0 as both the minimum and the SDK version.
    return {linker, "-arch", arch, "-platform_version", "macos", "11.0", "11.0"};
}

} // namespace

std::string findProgram(const std::vector<std::string>& names)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    // Each name is tried against every PATH entry before the next name, so an unversioned name
    // anywhere on PATH beats a versioned one.
    for (const auto& name : names) {
        std::string rest = path;
        std::size_t start = 0;
        while (start <= rest.size()) {
            const auto colon = std::min(rest.find(':', start), rest.size());
            const fs::path candidate = fs::path(rest.substr(start, colon - start)) / name;
            // Empty PATH entries are skipped rather than read as the current folder. colon is
            // clamped to the end so the last entry is still tried, and start then passes the end.
            if (colon > start && ::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            start = colon + 1;
        }
    }
    return {};
}

bool runQuietly(const std::vector<std::string>& argv)
{
    // argv must not be empty; a system_error from starting the program is caught and reported as
    // false.
    SpawnOptions options {argv.front(), {argv.begin() + 1, argv.end()}};
    options.output = ChildStream::null;
    options.errors = ChildStream::null;
    try {
        return ChildProcess(options).wait().succeeded();
    } catch (const std::system_error&) {
        return false;
    }
}

std::optional<MachOToolchain> MachOToolchain::find()
{
    MachOToolchain tools;
    // Only clang is required; a missing linker or lipo leaves its path empty, which canLink and
    // canLipo report.
    tools.clang_ = findProgram({"clang", "clang-16", "clang-15", "clang-14"});
    if (tools.clang_.empty())
        return std::nullopt;
    tools.linker_ = findProgram({"ld64.lld", "ld64.lld-16", "ld64.lld-15", "ld64.lld-14"});
    tools.lipo_ = findProgram({"llvm-lipo", "llvm-lipo-16", "llvm-lipo-15", "llvm-lipo-14"});
    return tools;
}

bool MachOToolchain::compile(const std::string& arch, const std::string& source, const fs::path& object) const
{
    // The source is written beside the object under the object's stem, so /f/a-arm64.o is compiled
    // from /f/a-arm64.c, overwriting any file already there.
    const fs::path file = object.parent_path() / (object.stem().string() + ".c");
    writeFile(file, source);
    return runQuietly({clang_, "-target", target(arch), "-c", file.string(), "-o", object.string()});
}

bool MachOToolchain::dylib(const std::string& arch, const std::string& installName, const std::string& symbol,
                           const fs::path& folder, const fs::path& output) const
{
    if (!canLink())
        return false;
    // For output libGL.dylib and arch arm64, the object is libGL.dylib-arm64.o in folder.
    const fs::path object = folder / (output.filename().string() + "-" + arch + ".o");
    // The asm label keeps the exact symbol name (Mach-O prefixes C names with "_").
    if (!compile(arch, "void f(void) __asm__(\"" + symbol + "\");\nvoid f(void) {}\n", object))
        return false;
    auto argv = ldBase(linker_, arch);
    argv.insert(argv.end(), {"-dylib", "-install_name", installName, object.string(), "-o", output.string()});
    return runQuietly(argv);
}

bool MachOToolchain::executable(const std::string& arch, const std::vector<std::string>& calls,
                                const std::vector<fs::path>& libraries, const std::vector<fs::path>& weakLibraries,
                                const fs::path& folder, const fs::path& output) const
{
    if (!canLink())
        return false;
    // With calls {"glFoo"}, the source declares void glFoo(void); and main calls it once before
    // returning 0.
    std::string source;
    for (const auto& call : calls)
        source += "void " + call + "(void);\n";
    source += "int main(void) {\n";
    for (const auto& call : calls)
        source += "  " + call + "();\n";
    source += "  return 0;\n}\n";
    const fs::path object = folder / (output.filename().string() + "-" + arch + ".o");
    if (!compile(arch, source, object))
        return false;
    // Lazy binding needs dyld_stub_binder from a libSystem; a stand-in provides it.
    const fs::path system = folder / ("libSystem-" + arch + ".dylib");
    if (!fs::exists(system) && !dylib(arch, "/usr/lib/libSystem.B.dylib", "dyld_stub_binder", folder, system))
        return false;
    auto argv = ldBase(linker_, arch);
    argv.insert(argv.end(), {"-e", "_main", object.string()});
    for (const auto& library : libraries)
        argv.push_back(library.string());
    for (const auto& library : weakLibraries)
        argv.insert(argv.end(), {"-weak_library", library.string()});
    argv.insert(argv.end(), {system.string(), "-o", output.string()});
    return runQuietly(argv);
}

bool MachOToolchain::lipo(const std::vector<fs::path>& inputs, const fs::path& output) const
{
    if (!canLipo())
        return false;
    std::vector<std::string> argv{lipo_, "-create"};
    for (const auto& input : inputs)
        argv.push_back(input.string());
    argv.insert(argv.end(), {"-output", output.string()});
    return runQuietly(argv);
}

} // namespace amb::test
