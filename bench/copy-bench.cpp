// Tree copy speed: a generated app-like tree (20,000 files, 1 GiB in all, framework links and user
// attributes included) copied with the tree copy, against `cp -a` of the same tree in the same run, on the
// same file system. Copies alternate, and each starts alone: the one before it deleted and on disk.
#include "AmbCore/Migration/RemoveTree.h"
#include "AmbCore/Migration/ScopedFolder.h"
#include "AmbCore/Migration/TreeCopy.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// posix_spawnp gets this process's environment through environ, so cp runs with the same
// environment as the benchmark.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 20000;
constexpr std::uint64_t totalBytes = 1ull << 30;
constexpr int largeFiles = 24; // executables and frameworks' binaries: most of the bytes
// Five runs of each tool, so the median in main is the third fastest of five.
constexpr int rounds = 5;

// Xorshift with a fixed nonzero seed, so every run generates the same bytes and a nonzero state
// never turns to zero.
struct Generator {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// The file is filled in chunks of up to buffer.size() * 8 bytes, with fresh random words for each
// chunk. O_EXCL makes an existing path an error, so every path generate writes must be new.
void writeData(const fs::path& path, std::uint64_t size, Generator& random, std::vector<std::uint64_t>& buffer)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(size, buffer.size() * 8));
        // Rounds up to whole words: a 13-byte tail fills 2 words, and only 13 bytes of them are
        // written.
        for (size_t i = 0; i < (chunk + 7) / 8; ++i)
            buffer[i] = random.next();
        // A short write is not retried; it counts as a failure.
        if (::write(fd, buffer.data(), chunk) != static_cast<ssize_t>(chunk))
            throw std::runtime_error("cannot write " + path.string());
        size -= chunk;
    }
    ::close(fd);
}

void tag(const fs::path& path, const std::string& value)
{
    // lsetxattr sets the attribute on a link itself rather than on its target; a file system
    // without user attributes makes generate throw.
    if (::lsetxattr(path.c_str(), "user.com.example.origin", value.data(), value.size(), 0) != 0)
        throw std::runtime_error("cannot set an attribute on " + path.string());
}

// Foo.app with frameworks (Versions/A, Current and top-level links), localised resources and a few large
// binaries; returns the bytes of file data written.
std::uint64_t generate(const fs::path& app)
{
    Generator random;
    std::vector<std::uint64_t> buffer(1 << 17);
    // With 1 GiB and 24 large files: 939,524,096 / 24 = 39,146,837 bytes each, which leaves
    // 134,217,736 bytes for the 19,976 small files.
    const std::uint64_t largeSize = totalBytes * 7 / 8 / largeFiles;
    const std::uint64_t smallTotal = totalBytes - largeSize * largeFiles;
    const int smallFiles = fileCount - largeFiles;
    std::uint64_t written = 0;

    const fs::path contents = app / "Contents";
    fs::create_directories(contents / "MacOS");
    tag(app, "bench");
    int made = 0;
    constexpr int frameworks = 12;
    // Each framework gets one large binary, so made ends at 12 and the loop below makes helper12
    // to helper23.
    for (int f = 0; f < frameworks; ++f) {
        const std::string name = fmt::format("Engine{}", f);
        const fs::path framework = contents / "Frameworks" / (name + ".framework");
        const fs::path version = framework / "Versions/A";
        fs::create_directories(version / "Resources");
        // The links are relative and are made before their targets exist, which symlinks allow.
        fs::create_directory_symlink("A", framework / "Versions/Current");
        fs::create_symlink("Versions/Current/" + name, framework / name);
        fs::create_directory_symlink("Versions/Current/Resources", framework / "Resources");
        writeData(version / name, largeSize, random, buffer);
        tag(version / name, name);
        written += largeSize;
        ++made;
    }
    for (int i = made; i < largeFiles; ++i) {
        writeData(contents / "MacOS" / fmt::format("helper{}", i), largeSize, random, buffer);
        written += largeSize;
    }
    for (int i = 0; i < smallFiles; ++i) {
        // Sizes from a few hundred bytes to a few dozen KiB, averaging smallTotal / smallFiles.
        const std::uint64_t average = smallTotal / smallFiles;
        // The last small file takes whatever is left of smallTotal, so the tree adds up to
        // totalBytes. Others span 256 + r % (2 * 6718 - 512), that is 256 to 13,179 bytes.
        const std::uint64_t size = i + 1 == smallFiles ? smallTotal - (written - largeSize * largeFiles)
                                                       : 256 + random.next() % (2 * average - 512);
        // Every third file goes into a framework's resources, the rest into 40 localised folders.
        // For example, i = 600 goes to Engine0 group1, and i = 601 goes to lang1.lproj/set0.
        const fs::path folder = i % 3 == 0
            ? contents / "Frameworks"
                / fmt::format("Engine{}.framework/Versions/A/Resources/group{}", i % frameworks, i / 600)
            : contents / "Resources" / fmt::format("lang{}.lproj/set{}", i % 40, i / 900);
        fs::create_directories(folder);
        const fs::path file = folder / fmt::format("item {} ✓.dat", i);
        writeData(file, size, random, buffer);
        if (i % 10 == 0)
            tag(file, "item");
        // Every fiftieth file also falls on a tenth, so each alias points to a tagged file. The
        // link target is the bare file name, relative to its folder.
        if (i % 50 == 0)
            fs::create_symlink(file.filename(), folder / fmt::format("alias {}", i));
        written += size;
    }
    return written;
}

void syncAll(const fs::path& folder)
{
    // If the folder cannot be opened, the sync is skipped silently. syncfs flushes the whole file
    // system that holds the folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void runCp(const fs::path& from, const fs::path& to)
{
    const std::string source = from.string(), destination = to.string();
    // "--" stops cp from reading the paths as options. The destination does not exist yet, so cp
    // -a creates it as the copy rather than a folder nested inside it.
    const char* argv[] = {"cp", "-a", "--", source.c_str(), destination.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        throw std::runtime_error("cannot start cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A nonzero exit code or death by a signal both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp -a failed");
}

// Each copy starts from the same state: no earlier copy in the page cache or waiting to be written (a copy
// that follows another one still in memory pays for reclaiming it), and is deleted again afterwards.
template <class Copy>
double timed(const fs::path& folder, const fs::path& destination, Copy copy)
{
    syncAll(folder);
    const auto start = std::chrono::steady_clock::now();
    copy();
    // The clock covers only the copy; the sync before it and the removal after it are left out.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    amb::removeTree(destination);
    return seconds;
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it returns the upper
// middle value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

fs::path makeScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "ambrel-copy-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, inside the string's own buffer.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

int main()
{
    try {
        const amb::ScopedFolder scratch(makeScratchFolder());
        // The source and both copies live in one scratch folder, so they are on the same file
        // system.
        const fs::path source = scratch.path() / "Foo.app";
        const std::uint64_t bytes = generate(source);
        std::vector<double> ours, cp;
        const fs::path viaCp = scratch.path() / "cp.app";
        const fs::path viaCopy = scratch.path() / "copy.app";
        const auto runOurs = [&] {
            ours.push_back(timed(scratch.path(), viaCopy, [&] { amb::TreeCopy::copy(source, viaCopy); }));
        };
        const auto runTheirs = [&] { cp.push_back(timed(scratch.path(), viaCp, [&] { runCp(source, viaCp); })); };
        for (int round = 0; round < rounds; ++round) {
            // Even rounds run cp first and odd rounds run the tree copy first; over five rounds cp
            // leads three times.
            if (round % 2 == 0) {
                runTheirs();
                runOurs();
            } else {
                runOurs();
                runTheirs();
            }
        }
        const double oursSeconds = median(ours), cpSeconds = median(cp);
        fmt::print("metric copy_seconds {:.3f}\n", oursSeconds);
        fmt::print("metric cp_a_seconds {:.3f}\n", cpSeconds);
        // Uses binary megabytes: 1 GiB copied in 2 s gives 512.
        fmt::print("metric copy_mb_per_s {:.1f}\n", static_cast<double>(bytes) / (1 << 20) / oursSeconds);
        // Above 1 means the tree copy beat cp -a.
        fmt::print("ratio copy_vs_cp {:.3f}\n", cpSeconds / oursSeconds);
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "copy-bench: {}\n", error.what());
        return 1;
    }
}
