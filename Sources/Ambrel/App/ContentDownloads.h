#pragma once

#include "AmbCore/Compat/CompatDatabase.h"
#include "AmbCore/Json/IsoDate.h"
#include "AmbCore/Support/Error.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "Ambrel/App/ContentFileService.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace amb {

class DefaultsStore;
class SessionClock;

// The daily work with the maker's server: content files checked once a day and cached with their manifests, the
// signed compatibility feed and its cached copy, the recommended restore image. Main-thread coroutines; every
// network or disk step runs on a worker, one request at a time. Nothing here reports a failure: each ends
// quietly as "nothing new". The caller keeps the object alive while a call runs.
class ContentDownloads {
public:
    struct Setup {
        std::shared_ptr<const ContentFileService> service;
        // Content files, manifests and the feed's copy.
        std::filesystem::path cacheFolder;
        std::shared_ptr<DefaultsStore> defaults;
        std::shared_ptr<SessionClock> clock;
        // Review runs, and runs without the network, ask the server nothing and write no marks.
        bool isPreview = false;
        // The compatibility feed: its address (nothing: no feed) and the client that reads it.
        std::optional<std::string> feedURL;
        HttpsGet client;
    };

    // A failed download of an update, other than a verification problem.
    class UpdateError : public Error {
    public:
        static UpdateError download(std::string detail);
        const std::string& detail() const { return detail_; }

    private:
        explicit UpdateError(std::string detail);
        std::string detail_;
    };

    static constexpr std::string_view markPrefix = "amb-files-checked-";
    static constexpr std::string_view refreshedKinds[] = {"recipes", "launch-profiles"};

    explicit ContentDownloads(Setup setup);
    // The maker's service, the user's cache folder and the standard defaults.
    static Setup standard(std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<SessionClock> clock, bool isPreview);

    // Whether the kind is due for its daily check; when it is, `now` is stored as its mark.
    static bool due(std::string_view kind, Timestamp now, DefaultsStore& defaults);

    std::filesystem::path cacheURL(std::string_view kind) const;
    void saveManifest(const std::string& text, std::string_view kind) const;
    // The version of the stored file of a kind whose manifest and bytes still verify; blocking.
    std::optional<std::string> cachedVersion(std::string_view kind) const;

    QCoro::Task<void> refreshContent();
    QCoro::Task<std::optional<CompatDatabase>> fetchFeed();
    // Blocking read of the cached feed, verified as a fresh answer.
    std::optional<CompatDatabase> cachedFeed() const;
    QCoro::Task<std::optional<RestoreImageEntry>> serverRestoreImage();

    using Offered = std::pair<ContentOffer, ContentManifest>;
    // The offer of guest tools newer than `installed`; nothing when none or nothing newer is offered. Throws
    // the service's other errors.
    QCoro::Task<std::optional<Offered>> newerGuestTools(std::optional<std::string> installed);
    // The offered file, verified against its manifest. Throws ContentProblem or ContentServiceError.
    QCoro::Task<std::vector<std::uint8_t>> download(ContentOffer offer, ContentManifest manifest);

    const Setup& setup() const { return setup_; }
    std::int64_t nowSeconds() const;

private:
    QCoro::Task<void> refreshKind(std::string kind);
    std::optional<CompatDatabase> validated(const std::string& body, const std::optional<std::string>& signature) const;

    Setup setup_;
};

} // namespace amb
