/*
 * Decides whether this build offers updates and runs the update check. The controller holds fixed
 * Options. It has an Updater only for a beta-channel build whose public key is set and differs
 * from placeholderKey, and that Updater calls back into it for the feed address and host checks. A
 * check downloads the feed, picks the newest release above options.version, and refuses it unless
 * its archive and any release notes are HTTPS on options.host. It then downloads and verifies the
 * archive against options.publicKey and fetches the notes. Every outcome, including a thrown
 * error, comes back as a Result.
 */
#include "Ambrel/App/UpdateController.h"

#include "AmbCore/Compat/CompatSignature.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbVM/Download/DownloadError.h"
#include "AmbVM/Download/StagedFile.h"
#include "Ambrel/Beta/BetaModel.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <charconv>
#include <unistd.h>

namespace amb {
namespace {

std::optional<QUrl> parsed(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // StrictMode makes a malformed address come out invalid, so it yields nothing rather than a
    // leniently repaired URL.
    QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isHttpsOn(const std::optional<std::string>& text, std::string_view host)
{
    const auto url = parsed(text);
    // The URL's host is lowercased, but `host` is compared as given, so it must already be
    // lowercase to match. A user name or password in the address is refused even when the host
    // matches.
    return url && url->scheme() == "https" && url->userName().isEmpty() && url->password().isEmpty()
        && !url->host().isEmpty() && url->host().toLower().toStdString() == host;
}

std::vector<std::uint8_t> readAll(int fd)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // pread from an explicit offset ignores and keeps the descriptor's own position. A result of 0
    // (end of file) or a negative one (error) ends the loop, returning whatever was gathered so
    // far.
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
        at += got;
    }
    return bytes;
}

QString attribute(const QXmlStreamAttributes& attributes, QStringView localName)
{
    // Matches by local name alone, ignoring any namespace; the first match wins, and a missing
    // attribute gives an empty string.
    for (const auto& a : attributes)
        if (a.name() == localName)
            return a.value().toString();
    return {};
}

std::optional<std::string> nonEmpty(const QString& text)
{
    // Whitespace-only text counts as absent, so an empty url attribute leaves downloadURL unset
    // and the item is later refused.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<std::string>(trimmed.toStdString());
}

} // namespace

UpdateRefusal::UpdateRefusal(std::string_view host)
{
    setText(L("This update isn’t offered from {}, so Ambrel doesn’t install it.", host));
}

std::string UpdateController::feedURL() { return "https://" + std::string(makerHost) + "/appcast.xml"; }

std::string UpdateController::betaFeedURL() { return "https://" + std::string(makerHost) + "/appcast-beta.xml"; }

UpdateController::Options UpdateController::builtIn()
{
    Options options;
    options.channel = std::string(BetaModel::builtChannel());
    options.publicKey = AMB_UPDATE_PUBLIC_KEY;
    options.version = AMB_VERSION;
    return options;
}

UpdateController::UpdateController(Options options) : options_(std::move(options))
{
    // Both conditions must hold; otherwise controller() stays null for the whole run.
    const bool realKey = !options_.publicKey.empty() && options_.publicKey != placeholderKey;
    if (realKey && options_.channel == "beta")
        controller_ = std::make_unique<Updater>(*this);
}

std::string UpdateController::feedAddress() const
{
    if (options_.feed)
        return *options_.feed;
    return options_.channel == "beta" ? betaFeedURL() : feedURL();
}

std::optional<UpdateRefusal> UpdateController::mayProceed(const UpdateItem& item) const
{
    // A missing downloadURL fails isFromHost, so an item without one is refused here; release
    // notes matter only when present.
    if (!isFromHost(item.downloadURL) || (item.releaseNotesURL && !isFromHost(item.releaseNotesURL)))
        return UpdateRefusal(options_.host);
    return std::nullopt;
}

bool UpdateController::mayDownloadReleaseNotes(const UpdateItem& item) const
{
    return item.releaseNotesURL && isFromHost(item.releaseNotesURL);
}

bool UpdateController::isAmbrel(const std::optional<std::string>& url) { return isHttpsOn(url, makerHost); }

bool UpdateController::isFromHost(const std::optional<std::string>& url) const { return isHttpsOn(url, options_.host); }

std::vector<UpdateItem> UpdateController::parseFeed(std::string_view xml)
{
    std::vector<UpdateItem> items;
    QXmlStreamReader reader(QByteArray(xml.data(), qsizetype(xml.size())));
    std::optional<UpdateItem> item;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            // A new item start discards any unfinished one, and elements outside an item are
            // skipped. name() is the local name, so prefixed elements match too.
            if (name == QLatin1String("item")) {
                item.emplace();
            } else if (!item) {
                continue;
            } else if (name == QLatin1String("version")) {
                item->version = reader.readElementText().trimmed().toStdString();
            } else if (name == QLatin1String("releaseNotesLink")) {
                item->releaseNotesURL = nonEmpty(reader.readElementText());
            } else if (name == QLatin1String("enclosure")) {
                const auto attributes = reader.attributes();
                item->downloadURL = nonEmpty(attribute(attributes, u"url"));
                item->signature = attribute(attributes, u"edSignature").trimmed().toStdString();
                // The enclosure's version attribute fills only an empty version; a version element
                // read later overwrites it.
                if (item->version.empty())
                    item->version = attribute(attributes, u"version").trimmed().toStdString();
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("item") && item) {
            if (!item->version.empty())
                items.push_back(std::move(*item));
            item.reset();
        }
    }
    return items;
}

int UpdateController::compareVersions(std::string_view a, std::string_view b)
{
    // Reads the digits at the start of the next dotted part; a part without leading digits, or an
    // exhausted string, counts 0. Example: "1.0" against "1" reads 1,1 then 0,0, so they are
    // equal; "1.10" against "1.9" reads 1,1 then 10,9 and returns 1.
    auto next = [](std::string_view& text) {
        std::uint64_t value = 0;
        const auto end = text.find('.');
        const auto part = text.substr(0, end);
        std::from_chars(part.data(), part.data() + part.size(), value);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return value;
    };
    while (!a.empty() || !b.empty()) {
        const auto x = next(a);
        const auto y = next(b);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateController::Result UpdateController::Updater::checkForUpdates() const
{
    const Options& options = delegate_.options();
    try {
        const auto folder = options.downloads.empty() ? Folders::temporary() : options.downloads;
        HttpsFetch fetch = options.fetch;
        // A redirect may only lead to the host the request was allowed for.
        fetch.allowRedirect = [this](const std::optional<Url>& proposed, const std::string&) {
            return proposed && delegate_.isFromHost(proposed->absoluteString());
        };
        auto download = [&](const std::string& address) {
            const auto url = Url::parse(address);
            if (!url)
                throw DownloadError::failed("not an address: " + address);
            // Each download is staged in its own file in the chosen folder and then read back
            // whole into memory.
            StagedFile file(folder, "ambrel-update.partial");
            fetch.run(*url, file);
            return readAll(file.fd());
        };

        const auto feed = download(delegate_.feedAddress());
        std::optional<UpdateItem> newest;
        // Only releases strictly above this build count; among equal versions the earliest in feed
        // order is kept.
        for (auto& item : parseFeed(std::string_view(reinterpret_cast<const char*>(feed.data()), feed.size())))
            if (compareVersions(item.version, options.version) > 0
                && (!newest || compareVersions(item.version, newest->version) > 0))
                newest = std::move(item);
        if (!newest)
            return {Result::Kind::upToDate, options.version, {}, std::nullopt};
        if (const auto refusal = delegate_.mayProceed(*newest))
            return {Result::Kind::refused, newest->version, refusal->description(), std::nullopt};

        // The dereference holds because mayProceed has already refused any item without a download
        // address.
        const auto archive = download(*newest->downloadURL);
        if (!CompatSignature::verify(archive, newest->signature, options.publicKey))
            return {Result::Kind::refused, newest->version,
                    L("The update’s signature doesn’t match, so Ambrel doesn’t install it."), std::nullopt};
        std::optional<std::string> notes;
        if (delegate_.mayDownloadReleaseNotes(*newest)) {
            const auto bytes = download(*newest->releaseNotesURL);
            notes.emplace(bytes.begin(), bytes.end());
        }
        return {Result::Kind::install, newest->version, {}, std::move(notes)};
    } catch (const std::exception& error) {
        // Any thrown error, such as an unparsable address, becomes a failed result with an empty
        // version.
        return {Result::Kind::failed, {}, error.what(), std::nullopt};
    }
}

} // namespace amb
