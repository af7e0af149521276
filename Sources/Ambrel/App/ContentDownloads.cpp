/*
 * Runs the daily refresh of content files and the compatibility feed against the content service,
 * and looks up the recommended restore image and newer guest tools. refreshContent consults each
 * kind's daily mark through due. refreshKind then asks for an offer, compares it with the verified
 * cached copy from cachedVersion, and downloads only a newer version, writing the file before its
 * manifest. The feed is validated with the service's feed key before it and its signature are
 * cached, and cachedFeed revalidates the stored pair. Blocking steps run through background, and
 * most failures end as no result; download and newerGuestTools pass errors on.
 */
#include "Ambrel/App/ContentDownloads.h"

#include "AmbCore/Compat/CompatUpdater.h"
#include "AmbCore/Compat/VersionNumber.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/FileText.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "AmbVM/Catalog/IPSWCatalog.h"
#include "Ambrel/App/ContentProblem.h"
#include "Ambrel/App/DefaultsStore.h"
#include "Ambrel/Session/SessionClock.h"

#include <fstream>
#include <sstream>

namespace amb {
namespace fs = std::filesystem;
namespace {

// 86400 seconds: one day, the spacing of the per-kind checks.
constexpr auto day = std::chrono::seconds(86400);

std::string_view trimmed(std::string_view text)
{
    // Only space, tab, CR and LF are stripped, from both ends. An all-blank text becomes empty.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

void writeQuietly(const fs::path& path, std::string_view contents)
{
    try {
        std::error_code error;
        // Folder-creation errors are ignored: if the folder is still missing, the atomic write
        // throws and that is swallowed below.
        fs::create_directories(path.parent_path(), error);
        writeFileAtomically(path, contents, 0644);
    } catch (const std::exception&) {
        // The next refresh tries again.
    }
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    // A view over the text's own bytes, with no copy, so it is valid only while the text lives.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

ContentDownloads::UpdateError::UpdateError(std::string detail) : detail_(std::move(detail))
{
    // The localized message carries the detail in parentheses.
    setText(L("The Guest Tools download failed ({}).", detail_));
}

ContentDownloads::UpdateError ContentDownloads::UpdateError::download(std::string detail)
{
    return UpdateError(std::move(detail));
}

ContentDownloads::ContentDownloads(Setup setup) : setup_(std::move(setup)) {}

ContentDownloads::Setup ContentDownloads::standard(std::shared_ptr<DefaultsStore> defaults,
                                                   std::shared_ptr<SessionClock> clock, bool isPreview)
{
    Setup setup;
    setup.service = std::make_shared<const ContentFileService>(ContentFileService::standard());
    setup.cacheFolder = Folders::applicationSupport() / "Ambrel";
    setup.defaults = std::move(defaults);
    setup.clock = std::move(clock);
    setup.isPreview = isPreview;
    setup.feedURL = CompatUpdater::remoteURL();
    return setup;
}

std::int64_t ContentDownloads::nowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(setup_.clock->now().time_since_epoch()).count();
}

bool ContentDownloads::due(std::string_view kind, Timestamp now, DefaultsStore& defaults)
{
    const std::string key = std::string(markPrefix) + std::string(kind);
    if (const auto text = defaults.string(key)) {
        // Example: a mark at T with now at T+23h is not due and the mark stays. At T+24h the kind
        // is due. A mark later than now, or one that does not parse, also makes it due, so a clock
        // set back cannot block checks.
        if (const auto mark = IsoDate::parse(*text); mark && *mark <= now && now - *mark < day)
            return false;
    }
    try {
        // The mark is written before the check runs, so a check that fails is not retried until
        // the next day.
        defaults.set(key, IsoDate::format(now));
    } catch (const std::exception&) {
        // An unwritable defaults file: the check runs, and may run again today.
    }
    return true;
}

fs::path ContentDownloads::cacheURL(std::string_view kind) const
{
    // Example: kind "recipes" is cached as <cacheFolder>/recipes.data.
    return setup_.cacheFolder / (std::string(kind) + ".data");
}

void ContentDownloads::saveManifest(const std::string& text, std::string_view kind) const
{
    writeQuietly(setup_.cacheFolder / "Manifests" / (std::string(kind) + ".ambm"), text);
}

std::optional<std::string> ContentDownloads::cachedVersion(std::string_view kind) const
{
    // A version is returned only when the manifest verifies and the cached bytes match its size
    // and checksum. A missing, stale or damaged cache gives nothing, so the file is downloaded
    // again.
    try {
        const auto text = readFileText(setup_.cacheFolder / "Manifests" / (std::string(kind) + ".ambm"));
        if (!text)
            return std::nullopt;
        const ContentManifest manifest = setup_.service->verifyManifest(trimmed(*text), kind, nowSeconds());
        const auto bytes = readFileText(cacheURL(kind));
        if (!bytes)
            return std::nullopt;
        ContentFileService::check(bytesOf(*bytes), manifest);
        return manifest.version;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<void> ContentDownloads::refreshContent()
{
    if (setup_.isPreview)
        co_return;
    // Kinds are handled in order, each awaited before the next, so only one request runs at a
    // time.
    for (const std::string_view kind : refreshedKinds) {
        if (due(kind, setup_.clock->now(), *setup_.defaults))
            co_await refreshKind(std::string(kind));
    }
}

QCoro::Task<void> ContentDownloads::refreshKind(std::string kind)
{
    // The service pointer is copied into the worker lambdas. Lambdas capturing `this` rely on the
    // caller keeping the object alive.
    const auto service = setup_.service;
    const std::int64_t now = nowSeconds();
    try {
        auto ask = [service, kind, now] { return service->offer(kind, now); };
        const Offered offered = co_await background(ask);
        auto stored = [this, kind] { return cachedVersion(kind); };
        const auto version = co_await background(stored);
        // Only a strictly newer offer goes on. Example: offered 2.0 against a cached 2.0 compares
        // as 0, and nothing is fetched.
        if (version && VersionNumber::compare(offered.second.version, *version) <= 0)
            co_return;
        const auto bytes = co_await download(offered.first, offered.second);
        auto keep = [this, kind, bytes, manifest = offered.first.manifest] {
            // The data is written before its manifest. If the write stops in between, the old
            // manifest no longer matches the new bytes, cachedVersion gives nothing, and the next
            // refresh downloads again.
            writeQuietly(cacheURL(kind), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            saveManifest(manifest, kind);
        };
        co_await background(keep);
    } catch (const std::exception&) {
        // Quiet: the next kind goes on.
    }
}

QCoro::Task<std::vector<std::uint8_t>> ContentDownloads::download(ContentOffer offer, ContentManifest manifest)
{
    const auto service = setup_.service;
    auto fetch = [service, offer, manifest] { return service->download(offer, manifest); };
    // The offer and manifest are taken by value, so the coroutine frame owns them across the
    // suspension.
    co_return co_await background(fetch);
}

std::optional<CompatDatabase> ContentDownloads::validated(const std::string& body,
                                                          const std::optional<std::string>& signature) const
{
    const auto service = setup_.service;
    try {
        // Dereferencing feedURL requires it to be set. Both callers return early when it is not.
        return CompatUpdater::validate(bytesOf(body), *setup_.feedURL, signature,
                                       [service](std::span<const std::uint8_t> bytes, const std::optional<std::string>& sig) {
                                           return service->verifyFeed(bytes, sig);
                                       });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<CompatDatabase>> ContentDownloads::fetchFeed()
{
    if (setup_.isPreview || !setup_.feedURL)
        co_return std::nullopt;
    HttpsGet client = setup_.client;
    // One byte over the limit is enough to refuse it; the rest is never read.
    client.maxBytes = static_cast<std::size_t>(CompatUpdater::maxBytes) + 1;
    client.timeout = std::chrono::seconds(20);
    const std::string url = *setup_.feedURL;
    std::optional<HttpsGet::Answer> answer;
    try {
        auto get = [client, url] { return client.get(url, "X-Amb-Signature"); };
        answer = co_await background(get);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // A non-200 status, or a body over the limit, gives nothing and leaves the cached copy as it
    // was.
    if (answer->status != 200 || answer->tooLarge)
        co_return std::nullopt;
    auto database = validated(answer->body, answer->header);
    if (!database)
        co_return std::nullopt;
    // A missing signature header is stored as an empty file, which cachedFeed reads back as no
    // signature.
    auto keep = [this, body = answer->body, signature = answer->header.value_or("")] {
        writeQuietly(setup_.cacheFolder / "compat-feed.json", body);
        writeQuietly(setup_.cacheFolder / "compat-feed.sig", signature);
    };
    co_await background(keep);
    co_return database;
}

std::optional<CompatDatabase> ContentDownloads::cachedFeed() const
{
    if (!setup_.feedURL)
        return std::nullopt;
    const auto body = readFileText(setup_.cacheFolder / "compat-feed.json");
    const auto signature = readFileText(setup_.cacheFolder / "compat-feed.sig");
    if (!body || !signature)
        return std::nullopt;
    // The signature covers the body's exact bytes, a final line end included: only the signature is trimmed.
    const std::string_view sig = trimmed(*signature);
    // An empty signature file becomes no signature.
    return validated(*body, sig.empty() ? std::nullopt : std::optional<std::string>(sig));
}

QCoro::Task<std::optional<RestoreImageEntry>> ContentDownloads::serverRestoreImage()
{
    if (setup_.isPreview)
        co_return std::nullopt;
    const auto service = setup_.service;
    std::optional<RestoreImageOffer> offer;
    try {
        auto ask = [service] { return service->restoreImage(); };
        offer = co_await background(ask);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // The server's image is accepted only if its URL parses, passes the catalog's validation and
    // names the pinned major version. Otherwise the result is nothing.
    auto url = Url::parse(offer->url);
    if (!url)
        co_return std::nullopt;
    try {
        IPSWCatalog::validate(*url);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    RestoreImageEntry entry {offer->version, offer->build, std::move(*url), std::nullopt, offer->sha256};
    if (entry.majorVersion() != IPSWCatalog::pinnedMajor)
        co_return std::nullopt;
    co_return entry;
}

QCoro::Task<std::optional<ContentDownloads::Offered>> ContentDownloads::newerGuestTools(std::optional<std::string> installed)
{
    if (setup_.isPreview)
        co_return std::nullopt;
    const auto service = setup_.service;
    const std::int64_t now = nowSeconds();
    std::optional<Offered> offered;
    try {
        auto ask = [service, now] { return service->offer("guest-tools", now); };
        offered = co_await background(ask);
    } catch (const ContentServiceError& error) {
        // Only notAvailable, which offer throws for a 404, means nothing is offered. Other service
        // errors are rethrown, and ContentProblem from the offer's checks is not caught here.
        if (error.code() == ContentServiceError::notAvailable)
            co_return std::nullopt;
        throw;
    }
    // With no installed version, any offer is returned. An equal or older one gives nothing.
    if (installed && VersionNumber::compare(offered->second.version, *installed) <= 0)
        co_return std::nullopt;
    co_return offered;
}

} // namespace amb
