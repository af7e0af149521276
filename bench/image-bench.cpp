// Restore-image speed: hashing a 2 GB file with the image digest against sha256sum of the same file, and a
// 1 GB download through the restore-image downloader from a local HTTPS server against curl fetching the same
// file from it. Each side runs several times, alternating, and its best time counts.
#include "AmbVM/Download/ImageDigest.h"
#include "AmbVM/Download/RestoreImageDownloader.h"

#include "Support/LocalHttpsServer.h"
#include "Support/RunProgram.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>

namespace amb {

// Points the downloader at the local server; exists only in test and benchmark programs.
struct RestoreImageDownloaderTestAccess {
    static void trustLocalServer(RestoreImageDownloader& downloader, const test::LocalHttpsServer& server)
    {
        downloader.hosts_ = HostPolicy{{"127.0.0.1"}, {}};
        downloader.caBundle_ = server.certificate();
        downloader.direct_ = true;
    }
};

} // namespace amb

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The sizes are decimal, matching the division by 1e6 in the MB/s figures.
constexpr std::uint64_t hashBytes = 2'000'000'000;
constexpr std::uint64_t downloadBytes = 1'000'000'000;
constexpr int hashRounds = 3;
// The local server is shared with the rest of the machine; more rounds steady the best times.
constexpr int downloadRounds = 5;

void writeRandomFile(const fs::path& file, std::uint64_t size)
{
    // One 8 MiB block of random words is made once and then reused for every chunk.
    std::string block(8u << 20, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(block.data() + i, &v, 8);
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string());
    for (std::uint64_t done = 0; done < size;) {
        // The last chunk is shorter: 2e9 − 238 × 8,388,608 leaves 3,511,296 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        // done >> 23 is the chunk index, because chunks are 2^23 bytes. The 239 chunks of the hash
        // file fit under the 256 values a byte can hold.
        block[0] = static_cast<char>(done >> 23); // no two chunks alike
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            throw std::runtime_error("cannot write " + file.string());
        done += n;
    }
    ::close(fd);
}

double seconds(const std::function<void()>& action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const fs::path& program, const std::vector<std::string>& arguments)
{
    // The child gets only PATH, has up to ten minutes, and a nonzero exit throws with its stderr.
    const auto result = amb::test::runProgram(program, arguments, {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : ""}},
                                              std::nullopt, std::chrono::minutes(10));
    if (result.exitCode != 0)
        throw std::runtime_error(program.string() + " failed: " + result.err);
}

} // namespace

int main()
{
    char pattern[] = "/tmp/amb-image-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path temp = pattern;
    int status = 0;
    try {
        const fs::path big = temp / "hash.bin";
        writeRandomFile(big, hashBytes);
        const auto sha256sum = amb::test::programOnPath("sha256sum");
        // Each side starts at 1e9 seconds, so its first real time replaces the start value and the
        // minimum over the rounds is kept.
        double ours = 1e9, theirs = 1e9;
        for (int i = 0; i < hashRounds; ++i) {
            theirs = std::min(theirs, seconds([&] { run(sha256sum, {big.string()}); }));
            ours = std::min(ours, seconds([&] { amb::digestFile(big, hashBytes, false, true); }));
        }
        fmt::print("metric hash_sha256_mb_per_s {:.0f}\n", hashBytes / 1e6 / ours);
        fmt::print("metric sha256sum_mb_per_s {:.0f}\n", hashBytes / 1e6 / theirs);
        // Above 1 means the image digest was faster than sha256sum.
        fmt::print("ratio hash_vs_sha256sum {:.3f}\n", theirs / ours);
        // The hash file is removed before the 1 GB served file is written.
        fs::remove(big);

        const fs::path served = temp / "served";
        fs::create_directories(served);
        writeRandomFile(served / "image.ipsw", downloadBytes);
        const amb::test::LocalHttpsServer server(served);
        const std::string url = server.url("/files/image.ipsw");
        const auto curl = amb::test::programOnPath("curl");
        amb::RestoreImageDownloader downloader;
        amb::RestoreImageDownloaderTestAccess::trustLocalServer(downloader, server);
        const amb::RestoreImageEntry entry{"27.0", "bench", *amb::Url::parse(url), std::nullopt, std::nullopt};
        const fs::path into = temp / "into";
        double download = 1e9, fetch = 1e9;
        const auto byCurl = [&] {
            const double t = seconds([&] {
                run(curl, {"-sS", "--fail", "--noproxy", "*", "--cacert", server.certificate().string(), "-o",
                           (temp / "curl.ipsw").string(), url});
            });
            // Removing the file makes each curl run write a new file.
            fs::remove(temp / "curl.ipsw");
            return t;
        };
        const auto byDownloader = [&] {
            const double t = seconds([&] { downloader.download(entry, into, true); });
            // The size check keeps a short download from counting as a fast one.
            if (fs::file_size(into / "image.ipsw") != downloadBytes)
                throw std::runtime_error("downloaded file has the wrong size");
            fs::remove(into / "image.ipsw");
            return t;
        };
        for (int i = 0; i < downloadRounds; ++i) {
            // Alternate which goes first, so neither always meets the other's leftovers.
            if (i % 2 == 0) {
                fetch = std::min(fetch, byCurl());
                download = std::min(download, byDownloader());
            } else {
                download = std::min(download, byDownloader());
                fetch = std::min(fetch, byCurl());
            }
        }
        fmt::print("metric download_mb_per_s {:.0f}\n", downloadBytes / 1e6 / download);
        fmt::print("metric curl_mb_per_s {:.0f}\n", downloadBytes / 1e6 / fetch);
        fmt::print("ratio download_vs_curl {:.3f}\n", fetch / download);
    } catch (const std::exception& error) {
        fmt::print(stderr, "image-bench: {}\n", error.what());
        status = 1;
    }
    // The error_code overload never throws, so cleanup cannot replace the status. It runs after
    // both success and a caught exception.
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    return status;
}
