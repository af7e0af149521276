// The removal's size measure over a data folder of 100,000 files (warm cache), against a plain nftw walk
// (FTW_PHYS) of the same tree that sums the same allocated blocks. Both sums must agree.
#include "Ambrel/App/Uninstaller.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 200 × 500 = 100,000 files in all.
constexpr int folders = 200;
constexpr int filesPerFolder = 500;
constexpr int rounds = 3;

// Kept at namespace scope because the nftw callback has no user-data parameter.
std::uint64_t walked = 0;

// Only regular files add to the sum; directories do not. st_blocks is in 512-byte units.
int addFile(const char*, const struct stat* info, int type, FTW*)
{
    if (type == FTW_F && S_ISREG(info->st_mode))
        walked += std::uint64_t(info->st_blocks) * 512;
    return 0;
}

std::uint64_t walk(const fs::path& root)
{
    // Reset before each walk. 64 is the most directory descriptors nftw keeps open, and FTW_PHYS
    // reports links without following them.
    walked = 0;
    ::nftw(root.c_str(), addFile, 64, FTW_PHYS);
    return walked;
}

// Returns the fastest of the three rounds, starting from 1e9 s.
template <typename Work>
double best(Work work)
{
    double fastest = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/uninstall-measure-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const std::string small(100, 'a');
    const std::string large(20000, 'b');
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / fmt::format("folder-{:03}", f) / "nested";
        fs::create_directories(folder);
        // Every 50th file starts with a dot. Every 10th holds 20,000 bytes instead of 100.
        for (int i = 0; i < filesPerFolder; ++i)
            std::ofstream(folder / fmt::format("{}file-{:04}", i % 50 == 0 ? "." : "", i), std::ios::binary)
                << (i % 10 == 0 ? large : small);
    }

    std::uint64_t measured = 0;
    std::uint64_t plain = 0;
    // This unmeasured walk warms the cache before either side is timed.
    walk(root);
    const double measure = best([&] { measured = amb::Uninstaller::allocatedSize(root); });
    const double walkTime = best([&] { plain = walk(root); });
    fs::remove_all(root);

    const double files = double(folders) * filesPerFolder;
    fmt::print("metric measure_files_per_second {:.0f}\n", files / measure);
    fmt::print("metric walk_files_per_second {:.0f}\n", files / walkTime);
    fmt::print("metric measured_bytes {}\n", measured);
    fmt::print("ratio measure_vs_walk {:.3f}\n", measure / walkTime);
    // A nonzero exit marks disagreeing sums, even after the figures are printed.
    if (measured != plain) {
        fmt::print(stderr, "the sums differ: measure {} walk {}\n", measured, plain);
        return 1;
    }
    return 0;
}
