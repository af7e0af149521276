/*
 * Tests RestoreImageDownloader against a local HTTPS server that serves a seeded random image from
 * one temporary folder, downloading into another. A test-access struct points the downloader at
 * that server and switches it to hidden-name staging. Helpers hash data, read files and list
 * folders, and LogCapture collects log lines. The tests cover checksum checks, progress reports,
 * HTTP and TLS failures, redirect filtering, cancellation from another thread, reuse of a file
 * already present, cleanup of staging files left by a killed process, and a FIFO at the
 * destination.
 */
#include "AmbVM/Catalog/CatalogError.h"
#include "AmbVM/Download/DownloadError.h"
#include "AmbVM/Download/RestoreImageDownloader.h"

#include "AmbCore/Support/Log.h"
#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace amb {

// The only way to point a downloader at the local test server: its hosts and its certificate.
struct RestoreImageDownloaderTestAccess {
    static void trustLocalServer(RestoreImageDownloader& downloader, const test::LocalHttpsServer& server,
                                 bool withCertificate = true)
    {
        // Only the two loopback host names are allowed; the server's certificate is trusted only
        // when withCertificate is true, and direct_ is set either way.
        downloader.hosts_ = HostPolicy{{"127.0.0.1", "localhost"}, {}};
        if (withCertificate)
            downloader.caBundle_ = server.certificate();
        downloader.direct_ = true;
    }
    // The staging of file systems without O_TMPFILE.
    static void stageUnderHiddenNames(RestoreImageDownloader& downloader)
    {
        downloader.staging_ = StagedFile::Naming::hidden;
    }
};

namespace {
namespace fs = std::filesystem;

// Lowercase hex SHA-256 of the data: the 32 digest bytes give a 64-character string, the form the
// entries' checksums take.
std::string sha256Of(const std::string& data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted file names of a folder, or an empty list when the folder does not exist yet, so listings
// compare the same in either case.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The listing narrowed to names with the given prefix, used to pick out staging files by their
// form.
std::vector<std::string> namesStartingWith(const fs::path& folder, std::string_view prefix)
{
    std::vector<std::string> names = listing(folder);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
    return names;
}

// Log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The lock is needed because lines may be written from another thread, as in the cancel
        // test.
        Log::setSink([this](std::string_view line) {
            const std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        });
    }
    // Clearing the sink ends the capture, so the lambda never outlives this object.
    ~LogCapture() { Log::setSink({}); }
    bool contains(std::string_view text)
    {
        const std::lock_guard guard(lock_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

class RestoreImageDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed and a size of 3 MiB plus 123 bytes keep the image the same on every run and
        // make its size a multiple of no power of two above 1.
        std::mt19937 random(7);
        image.resize(3 * 1024 * 1024 + 123);
        for (auto& c : image)
            c = static_cast<char>(random());
        std::ofstream(served / "image.ipsw", std::ios::binary) << image;
        RestoreImageDownloaderTestAccess::trustLocalServer(downloader, server);
    }

    RestoreImageEntry entry(const std::string& path, std::optional<std::string> sha256 = std::nullopt,
                            std::optional<std::string> sha1 = std::nullopt, std::string_view host = "127.0.0.1")
    {
        // The entry takes sha1 before sha256, the reverse of this helper's argument order; the
        // version fields are fixed.
        return {"27.0", "25A1", *Url::parse(server.url(path, host)), std::move(sha1), std::move(sha256)};
    }

    // Runs a download that is expected to fail and returns its error if that is an E. Success
    // gives nullopt, and an exception of any other type leaves the test.
    template <class E>
    std::optional<E> failureOf(const RestoreImageEntry& e, const RestoreImageDownloader::Progress& progress = {})
    {
        try {
            downloader.download(e, destination(), true, progress);
        } catch (const E& error) {
            return error;
        }
        return std::nullopt;
    }

    fs::path destination() const { return target / "RestoreImages"; }

    std::string image;
    test::TempFolder served;
    test::TempFolder target;
    // Declared after served, so the folder already exists when the server is built on it.
    test::LocalHttpsServer server{served.path()};
    RestoreImageDownloader downloader;
};

TEST_F(RestoreImageDownloaderTest, DownloadsVerifiesAndReportsProgress)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const auto file = downloader.download(entry("/files/image.ipsw", sha256Of(image)), destination(), true,
                                          [&](std::int64_t written, std::int64_t expected) {
                                              reports.emplace_back(written, expected);
                                          });
    EXPECT_EQ(file, destination() / "image.ipsw");
    EXPECT_EQ(readAll(file), image);
    EXPECT_EQ(listing(destination()), std::vector<std::string>{"image.ipsw"});
    // Sorted pairs with a fixed expected size mean the written count only grows, ending at the
    // full size for both values.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(static_cast<std::int64_t>(image.size()), static_cast<std::int64_t>(image.size())));
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(RestoreImageDownloaderTest, ReportsAnUnknownSizeAsNegative)
{
    std::int64_t lastExpected = 0;
    downloader.download(entry("/nolength/image.ipsw"), destination(), true,
                        [&](std::int64_t, std::int64_t expected) { lastExpected = expected; });
    // With no size given ahead, the expected size is reported as negative while the whole image is
    // still stored.
    EXPECT_LT(lastExpected, 0);
    EXPECT_EQ(readAll(destination() / "image.ipsw"), image);
}

TEST_F(RestoreImageDownloaderTest, KeepsNothingThatFailed)
{
    LogCapture log;
    // Checksum failures, HTTP error statuses and a missing file all leave the destination empty.
    EXPECT_EQ(failureOf<CatalogError>(entry("/files/image.ipsw", std::string(64, '0'))), CatalogError::checksumFailed());
    // The SHA-256 matches here, so the SHA-1 argument alone decides the outcome, which shows that
    // a given SHA-1 is checked too.
    EXPECT_EQ(failureOf<CatalogError>(entry("/files/image.ipsw", sha256Of(image), std::string(40, '0'))),
              CatalogError::checksumFailed());
    for (const char* path : {"/status/404/image.ipsw", "/status/500/image.ipsw", "/files/missing.ipsw"})
        EXPECT_EQ(failureOf<DownloadError>(entry(path)), DownloadError::badServerResponse()) << path;
    EXPECT_TRUE(listing(destination()).empty());
    // These failures are not logged as "restore image download failed"; the connection failures
    // below are.
    EXPECT_FALSE(log.contains("restore image download failed"));
}

TEST_F(RestoreImageDownloaderTest, FailsOnUntrustedCertificatesAndDeadPorts)
{
    LogCapture log;
    RestoreImageDownloader untrusting;
    // Same hosts, but without the server's certificate.
    RestoreImageDownloaderTestAccess::trustLocalServer(untrusting, server, false);
    std::optional<DownloadError> tls;
    try {
        untrusting.download(entry("/files/image.ipsw"), destination(), true);
    } catch (const DownloadError& error) {
        tls = error;
    }
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->kind(), DownloadError::Kind::failed);
    // No request reached the server, so the transfer stopped at the TLS handshake.
    EXPECT_TRUE(server.requests().empty());

    // Port 1 on loopback: nothing listens there.
    const RestoreImageEntry dead{"27.0", "25A1", *Url::parse("https://127.0.0.1:1/image.ipsw"), std::nullopt, std::nullopt};
    const auto refused = failureOf<DownloadError>(dead);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), DownloadError::Kind::failed);
    EXPECT_TRUE(log.contains("restore image download failed"));
    EXPECT_TRUE(listing(destination()).empty());
}

TEST_F(RestoreImageDownloaderTest, FollowsOnlyRedirectsThatPassTheHostCheck)
{
    const std::string good = server.url("/files/image.ipsw", "localhost");
    // A redirect to the other allowed host name over HTTPS is followed.
    const auto file = downloader.download(entry("/redirect/image.ipsw?to=" + good, sha256Of(image)), destination(), true);
    EXPECT_EQ(readAll(file), image);
    // Removed so the refused cases below start from an empty destination.
    fs::remove(file);

    // Three refused targets: a host not on the list, plain http to an allowed host, and a URL
    // whose real host follows the '@'.
    const std::vector<std::string> refused{"https://evil.example/image.ipsw",
                                           "http://127.0.0.1:" + std::to_string(server.port()) + "/files/image.ipsw",
                                           "https://127.0.0.1@evil.example/image.ipsw"};
    for (const auto& target : refused) {
        LogCapture log;
        EXPECT_EQ(failureOf<DownloadError>(entry("/redirect/image.ipsw?to=" + target)), DownloadError::badServerResponse())
            << target;
        EXPECT_TRUE(log.contains("refused redirect to " + target)) << target;
    }
    EXPECT_TRUE(listing(destination()).empty());
    // Only the redirects and the one good target were ever requested from this server.
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.starts_with("/redirect/") || request == "/files/image.ipsw") << request;
}

TEST_F(RestoreImageDownloaderTest, CancelFromAnotherThreadEndsTheTransferAndLeavesNoFile)
{
    LogCapture log;
    std::promise<void> started;
    std::optional<CatalogError> second;
    // Once bytes have arrived: a second download on the same downloader is refused at once, then the first
    // is cancelled, both from another thread.
    std::thread other([&, arrived = started.get_future()]() mutable {
        arrived.wait();
        try {
            downloader.download(entry("/files/image.ipsw"), destination(), true);
        } catch (const CatalogError& busy) {
            second = busy;
        }
        // The cancel comes only after the second attempt, so that attempt meets a running download
        // and is refused as busy.
        downloader.cancel();
    });
    bool first = true;
    const auto error = failureOf<DownloadError>(entry("/stall/image.ipsw"), [&](std::int64_t, std::int64_t) {
        // std::exchange lets only the first report fulfil the promise; a second set_value would
        // throw.
        if (std::exchange(first, false))
            started.set_value();
    });
    other.join();
    EXPECT_EQ(error, DownloadError::cancelled());
    EXPECT_EQ(second, CatalogError::busy());
    EXPECT_TRUE(listing(destination()).empty());
    EXPECT_TRUE(log.contains("restore image download failed"));

    // The downloader is idle again, and a cancel now does not touch the next download.
    downloader.cancel();
    EXPECT_EQ(readAll(downloader.download(entry("/files/image.ipsw"), destination(), true)), image);
}

TEST_F(RestoreImageDownloaderTest, ReusesAGoodFileAndReplacesADamagedOne)
{
    // A file with the right content already sits at the destination.
    fs::create_directories(destination());
    std::ofstream(destination() / "image.ipsw", std::ios::binary) << image;
    bool progressed = false;
    const auto progress = [&](std::int64_t, std::int64_t) { progressed = true; };
    downloader.download(entry("/files/image.ipsw", sha256Of(image)), destination(), true, progress);
    // The file was accepted by its checksum: no progress report and no request.
    EXPECT_FALSE(progressed);
    EXPECT_TRUE(server.requests().empty());

    // Overwritten with other content so that the checksum fails and the image is fetched again.
    std::ofstream(destination() / "image.ipsw", std::ios::binary | std::ios::trunc) << "damaged";
    downloader.download(entry("/files/image.ipsw", sha256Of(image)), destination(), true, progress);
    EXPECT_TRUE(progressed);
    EXPECT_EQ(readAll(destination() / "image.ipsw"), image);
    // Exactly one request, from the damaged case.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/files/image.ipsw"});
}

TEST_F(RestoreImageDownloaderTest, WithoutUnnamedFilesTheHiddenStagingFileIsPlacedOrRemoved)
{
    RestoreImageDownloaderTestAccess::stageUnderHiddenNames(downloader);
    std::vector<std::string> duringTransfer;
    const auto file = downloader.download(entry("/files/image.ipsw", sha256Of(image)), destination(), true,
                                          [&](std::int64_t, std::int64_t) {
                                              // Records the folder at the first progress report,
                                              // while bytes are still being written.
                                              if (duringTransfer.empty())
                                                  duringTransfer = listing(destination());
                                          });
    EXPECT_EQ(readAll(file), image);
    ASSERT_EQ(duringTransfer.size(), 1u);
    // The staging file is hidden, named after the target with a partial- suffix, and is the only
    // entry while the transfer runs.
    EXPECT_TRUE(duringTransfer[0].starts_with(".image.ipsw.partial-")) << duringTransfer[0];
    EXPECT_EQ(listing(destination()), std::vector<std::string>{"image.ipsw"});

    fs::remove(file);
    // Failed transfers remove the hidden staging file as well.
    EXPECT_EQ(failureOf<CatalogError>(entry("/files/image.ipsw", std::string(64, '0'))), CatalogError::checksumFailed());
    EXPECT_EQ(failureOf<DownloadError>(entry("/status/404/image.ipsw")), DownloadError::badServerResponse());
    EXPECT_TRUE(listing(destination()).empty());
}

TEST_F(RestoreImageDownloaderTest, TheNextDownloadRemovesWhatAKilledOneLeftButNoLiveOnesFile)
{
    fs::create_directories(destination());
    // A download killed while its hidden file held bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StagedFile killed(destination(), "image.ipsw", StagedFile::Naming::hidden);
        (void)!::write(killed.fd(), "part", 4);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Exactly one leftover staging file from the killed child.
    ASSERT_EQ(namesStartingWith(destination(), ".image.ipsw.partial-").size(), 1u);

    // Another download into the same folder, still running; and names of another form.
    StagedFile live(destination(), "other.ipsw", StagedFile::Naming::hidden);
    const auto liveName = namesStartingWith(destination(), ".other.ipsw.partial-");
    ASSERT_EQ(liveName.size(), 1u);
    // Files with names close to the staging form, plus a folder and a symlink named in that form;
    // the expected listing keeps them all.
    const std::vector<std::string> others{".notes.partial", "image.ipsw.partial-abcdef", ".x.partial-abc"};
    for (const auto& name : others)
        std::ofstream(destination() / name) << "keep";
    fs::create_directory(destination() / ".folder.ipsw.partial-abcdef");
    fs::create_symlink(served / "image.ipsw", destination() / ".link.ipsw.partial-abcdef");

    RestoreImageDownloaderTestAccess::stageUnderHiddenNames(downloader);
    downloader.download(entry("/files/image.ipsw"), destination(), true);

    // Everything remains except the killed child's file, and the new image is added.
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"image.ipsw", liveName[0], ".folder.ipsw.partial-abcdef", ".link.ipsw.partial-abcdef"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(destination()), expected);
    // The symlink's target, the served image, is left untouched.
    EXPECT_EQ(readAll(served / "image.ipsw"), image);
    // The live file is whole and still its owner's to place.
    ASSERT_EQ(::write(live.fd(), "done", 4), 4);
    live.place(destination() / "other.ipsw");
    EXPECT_EQ(readAll(destination() / "other.ipsw"), "done");
}

TEST_F(RestoreImageDownloaderTest, AFifoAtTheDestinationIsRefusedWithoutBlocking)
{
    // Runs once with a checksum, where an existing file may be examined before any transfer, and
    // once without.
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "with a checksum" : "without one");
        fs::create_directories(destination());
        const fs::path fifo = destination() / "image.ipsw";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Runs the download off the test thread, so a download that blocks while opening the FIFO
        // can be detected and released.
        auto result = std::async(std::launch::async, [&] {
            try {
                downloader.download(entry("/files/image.ipsw", checked ? std::optional(sha256Of(image)) : std::nullopt),
                                    destination(), true);
            } catch (const std::system_error& error) {
                return error.code().value();
            }
            return 0;
        });
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Blocked in the open: a writer coming and going lets it go on, so that the test can end.
            const UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the download waited for a writer at the FIFO";
        }
        // The FIFO is refused with a system_error carrying ENODEV, before any request is made.
        EXPECT_EQ(result.get(), ENODEV);
        EXPECT_TRUE(server.requests().empty());
        // symlink_status looks at the path itself: the FIFO is still there, neither replaced nor
        // removed.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        fs::remove(fifo);
    }
}

} // namespace
} // namespace amb
