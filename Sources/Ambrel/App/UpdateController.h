#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbVM/Download/HttpsFetch.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// One release in the update feed.
struct UpdateItem {
    std::string version;
    std::optional<std::string> downloadURL;
    std::optional<std::string> releaseNotesURL;
    // Ed25519 over the archive's bytes, base64.
    std::string signature;

    bool operator==(const UpdateItem&) const = default;
};

// An update or its release notes served from anywhere but the maker's host over HTTPS.
class UpdateRefusal : public Error {
public:
    static constexpr std::string_view domain = "com.ambrel.updates";
    static constexpr int code = 1;
    explicit UpdateRefusal(std::string_view host);
};

// Whether this build offers updates, where it reads them, and which ones it lets through: only a beta build
// with a real public key has an updater, and only archives (and release notes) from the maker's own host over
// HTTPS get past it. An update is checked, downloaded and verified; installing it is left to the system's
// package tools, so the check ends by reporting the verified update. Made on the main thread; the answers and
// the blocking check may run on any thread.
class UpdateController {
public:
    static constexpr std::string_view makerHost = "ambrel.app";
    static constexpr std::string_view placeholderKey = "REPLACE_WITH_EDDSA_PUBLIC_KEY";
    static std::string feedURL();
    static std::string betaFeedURL();

    struct Options {
        std::string channel;
        // The key update archives are verified with (32 raw bytes, base64).
        std::string publicKey;
        // This build's version, compared with the feed's.
        std::string version;
        // The host updates must come from, and the feed to read instead of the channel's (tests).
        std::string host = std::string(makerHost);
        std::optional<std::string> feed;
        HttpsFetch fetch;
        // Where downloads are staged; the user's temporary folder when empty.
        std::filesystem::path downloads;
    };
    // This build's channel, key and version.
    static Options builtIn();

    struct Result {
        enum class Kind { upToDate, install, refused, failed };
        Kind kind = Kind::upToDate;
        std::string version;
        // Why it was refused or failed; the release notes of an update to install.
        std::string message;
        std::optional<std::string> releaseNotes;
        bool operator==(const Result&) const = default;
    };

    // Runs a check against the controller's answers.
    class Updater {
    public:
        explicit Updater(const UpdateController& delegate) : delegate_(delegate) {}
        // Reads the feed, takes the newest release above this build's version through the may-proceed answer,
        // downloads and verifies its archive. Blocks; never throws.
        Result checkForUpdates() const;

    private:
        const UpdateController& delegate_;
    };

    explicit UpdateController(Options options = builtIn());
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Present only when updates are offered; fixed for the run.
    const Updater* controller() const { return controller_.get(); }

    // The answers the updater asks for.
    std::string feedAddress() const;
    std::optional<UpdateRefusal> mayProceed(const UpdateItem& item) const;
    bool mayDownloadReleaseNotes(const UpdateItem& item) const;

    // HTTPS, no user name or password, and exactly the maker's host (any letter case).
    static bool isAmbrel(const std::optional<std::string>& url);

    // The feed's releases in feed order; unreadable items are left out.
    static std::vector<UpdateItem> parseFeed(std::string_view xml);
    // Dotted numbers compared part by part ("1.10" > "1.9"); negative, zero or positive.
    static int compareVersions(std::string_view a, std::string_view b);

    const Options& options() const { return options_; }

private:
    bool isFromHost(const std::optional<std::string>& url) const;

    const Options options_;
    std::unique_ptr<Updater> controller_;
};

} // namespace amb
