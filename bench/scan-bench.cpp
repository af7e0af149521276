// App scan speed: a generated tree of 5,000 app bundles (warm cache) scanned with the real scanner, against
// a plain walk over the same tree that only lists folders, stats each bundle and reads its Info.plist bytes.
#include "AmbCore/Scanner/AppScanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int appCount = 5000;
constexpr int rounds = 3;

// Appends value as four bytes, low byte first: 0x01020304 becomes 04 03 02 01.
void put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// A thin x86-64 header with a few library commands, like a small real executable's start.
std::string executable()
{
    std::string commands;
    for (const std::string name : {"/usr/lib/libSystem.B.dylib", "/System/Library/Frameworks/Cocoa.framework/Versions/A/Cocoa",
                                   "@rpath/Engine.framework/Versions/A/Engine"}) {
        // Each command is its 24-byte head, the name and a terminating zero, rounded up to a
        // multiple of 8. For "/usr/lib/libSystem.B.dylib" (26 characters) that is 51, rounded up
        // to 56.
        const std::uint32_t size = static_cast<std::uint32_t>((24 + name.size() + 1 + 7) / 8 * 8);
        std::string command;
        for (const std::uint32_t v : {0xCu, size, 24u, 2u, 0x10000u, 0x10000u})
            put32(command, v);
        command += name;
        // Pads the command with zeros up to its rounded size, which also writes the name's
        // terminating zero.
        command.resize(size, '\0');
        commands += command;
    }
    std::string out;
    for (const std::uint32_t v : {0xFEEDFACFu, 0x01000007u, 3u, 2u, 3u, static_cast<std::uint32_t>(commands.size()), 0u, 0u})
        put32(out, v);
    // 4 KiB of zeros follow the commands, so the file has a body beyond its header.
    return out + commands + std::string(4096, '\0');
}

std::string plist(int i)
{
    // Every {0} takes i, so for i = 7 the bundle is App7, with identifier com.example.bench.app7
    // and version 1.7.
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key><string>en</string>
	<key>CFBundleExecutable</key><string>App{0}</string>
	<key>CFBundleIdentifier</key><string>com.example.bench.app{0}</string>
	<key>CFBundleInfoDictionaryVersion</key><string>6.0</string>
	<key>CFBundleName</key><string>App {0}</string>
	<key>CFBundlePackageType</key><string>APPL</string>
	<key>CFBundleShortVersionString</key><string>1.{0}</string>
	<key>CFBundleVersion</key><string>{0}</string>
	<key>LSMinimumSystemVersion</key><string>10.9</string>
	<key>NSHighResolutionCapable</key><true/>
	<key>NSPrincipalClass</key><string>NSApplication</string>
</dict>
</plist>
)",
                       i);
}

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every tenth app lies one folder deeper, as in an "Utilities"-style subfolder.
void generate(const fs::path& root)
{
    const std::string exe = executable();
    for (int i = 0; i < appCount; ++i) {
        // Only multiples of 10 go into a group, and i % 50 of a multiple of 10 is 0, 10, 20, 30 or
        // 40. That puts 500 apps in five Group folders (i = 60 lands in Group10) and the other
        // 4,500 at the root.
        const fs::path folder = i % 10 == 0 ? root / fmt::format("Group{}", i % 50) : root;
        const fs::path contents = folder / fmt::format("App{}.app", i) / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        write(contents / "Info.plist", plist(i));
        write(contents / "MacOS" / fmt::format("App{}", i), exe);
    }
}

// Lists folders with the scanner's depth rule, stats each bundle and reads its Info.plist whole.
std::size_t walk(const fs::path& folder, int depth, std::size_t& bytes)
{
    std::size_t apps = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden entries and the . and .. links are skipped.
        if (name.starts_with("."))
            continue;
        const fs::path path = folder / name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link to a folder is neither counted nor
        // entered.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // A .app folder counts as an app even when its Info.plist cannot be opened, and it is
        // never descended into.
        if (name.ends_with(".app")) {
            const int fd = ::open((path / "Contents" / "Info.plist").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char buffer[8192];
                // bytes grows across calls and rounds. Reading the file whole makes the walk pay
                // for reading each plist, not just for opening it.
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    bytes += static_cast<std::size_t>(n);
                ::close(fd);
            }
            ++apps;
        } else if (depth + 1 < 3) {
            apps += walk(path, depth + 1, bytes);
        }
    }
    ::closedir(dir);
    return apps;
}

template <typename Work>
double bestSeconds(Work work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main()
{
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/ambrel-scan-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    generate(root);

    const amb::AppScanner scanner({{root}, false, 3});
    // The first scan fills the cache, and the timed rounds overwrite its count.
    std::size_t scanned = scanner.scan().apps.size(); // warms the cache
    std::size_t walked = 0, bytes = 0;
    const double scanSeconds = bestSeconds([&] { scanned = scanner.scan().apps.size(); });
    const double walkSeconds = bestSeconds([&] { walked = walk(root, 0, bytes); });
    std::error_code ec;
    // Removal comes before the count check, so a failed run also clears the tree; the error_code
    // keeps a failed removal from throwing.
    fs::remove_all(root, ec);
    if (scanned != appCount || walked != appCount) {
        fmt::print(stderr, "scan-bench: found {} and {} apps, expected {}\n", scanned, walked, appCount);
        return 1;
    }
    const double scanRate = appCount / scanSeconds, walkRate = appCount / walkSeconds;
    fmt::print("metric scan_apps_per_second {:.0f}\n", scanRate);
    fmt::print("metric walk_apps_per_second {:.0f}\n", walkRate);
    // A value above 1 means the scanner handles more apps per second than the plain walk.
    fmt::print("ratio scan_vs_walk {:.3f}\n", scanRate / walkRate);
    return 0;
}
