/*
 * Downloads a catalog's restore image into a folder, reusing a file already there when it matches
 * the entry's checksums. download checks confirmation, claims the single busy slot and vets the
 * address and file name. It then either keeps an existing verified file or calls transfer, which
 * fetches into a StagedFile, digests it and only then gives it the final name. busy_,
 * transferring_ and cancelled_ are changed under lock_, so a cancel from another thread affects
 * only a transfer that is running.
 */
#include "AmbVM/Download/RestoreImageDownloader.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbVM/Catalog/CatalogError.h"
#include "AmbVM/Download/DownloadError.h"
#include "AmbVM/Download/HttpsFetch.h"
#include "AmbVM/Download/ImageDigest.h"
#include "AmbVM/Download/StagedFile.h"

#include <algorithm>

namespace amb {
namespace {

constexpr std::size_t longestFileName = 128;

// Allows only letters, digits, dot, underscore and hyphen, ending in .ipsw, at most 128
// characters. No slash can appear, so the name is a single entry of folder.
bool acceptableFileName(const std::string& name)
{
    const auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    };
    return name.ends_with(".ipsw") && name.size() <= longestFileName && std::all_of(name.begin(), name.end(), plain);
}

bool matches(const ImageDigests& digests, const std::optional<std::string>& sha1, const std::optional<std::string>& sha256)
{
    // Expected values are lowercased before they are compared with the lowercase hex digests.
    if (sha1 && digests.sha1 != asciiLowercased(*sha1))
        return false;
    if (sha256)
        return digests.sha256 == asciiLowercased(*sha256);
    return true;
}

} // namespace

RestoreImageDownloader::RestoreImageDownloader() = default;

bool RestoreImageDownloader::verify(const std::filesystem::path& file, const std::optional<std::string>& sha1,
                                    const std::optional<std::string>& sha256)
{
    if (!sha1 && !sha256)
        return true;
    // Size 0 because nothing reports progress here.
    return matches(digestFile(file, 0, sha1.has_value(), sha256.has_value()), sha1, sha256);
}

std::filesystem::path RestoreImageDownloader::download(const RestoreImageEntry& entry, const std::filesystem::path& folder,
                                                       bool userConfirmed, const Progress& progress)
{
    if (!userConfirmed)
        throw CatalogError::confirmationRequired();
    {
        // The busy flag, not the mutex, is held for the whole download, so a second call fails at
        // once with busy instead of waiting.
        const std::lock_guard guard(lock_);
        if (busy_)
            throw CatalogError::busy();
        busy_ = true;
    }
    // Clears busy on every exit, including each throw below.
    struct Idle {
        RestoreImageDownloader& owner;
        ~Idle()
        {
            const std::lock_guard guard(owner.lock_);
            owner.busy_ = false;
        }
    } idle{*this};

    if (!hosts_.allows(entry.firmwareURL))
        throw CatalogError::untrustedURL(entry.firmwareURL.absoluteString());
    const std::string name = entry.firmwareURL.lastPathComponent();
    if (!acceptableFileName(name))
        throw CatalogError::untrustedURL(entry.firmwareURL.absoluteString());

    std::filesystem::create_directories(folder);
    const std::filesystem::path destination = folder / name;
    // symlink_status also sees a link or any other entry at the name, without following it. A file
    // that fails verification is removed and fetched again.
    if (std::filesystem::exists(std::filesystem::symlink_status(destination))) {
        if (verify(destination, entry.sha1, entry.sha256))
            return destination;
        std::filesystem::remove(destination);
    }
    return transfer(entry, folder, destination, progress);
}

std::filesystem::path RestoreImageDownloader::transfer(const RestoreImageEntry& entry, const std::filesystem::path& folder,
                                                       const std::filesystem::path& destination, const Progress& progress)
{
    StagedFile staged(folder, destination.filename().string());
    HttpsFetch fetch;
    // Each Location is held to the same host policy as the first address. A refused one is logged
    // here, and run then throws badServerResponse.
    fetch.allowRedirect = [this](const std::optional<Url>& proposed, const std::string& text) {
        if (proposed && hosts_.allows(*proposed))
            return true;
        log_.error("refused redirect to {}", text.empty() ? "?" : text);
        return false;
    };
    fetch.progress = progress;
    fetch.cancelled = &cancelled_;
    fetch.caBundle = caBundle_;
    fetch.direct = direct_;
    {
        const std::lock_guard guard(lock_);
        // Clearing cancelled_ here keeps an earlier cancel from ending this transfer.
        // transferring_ lets cancel act only from now until Done runs.
        cancelled_ = false;
        transferring_ = true;
    }
    struct Done {
        RestoreImageDownloader& owner;
        ~Done()
        {
            const std::lock_guard guard(owner.lock_);
            owner.transferring_ = false;
        }
    } done{*this};

    try {
        fetch.run(entry.firmwareURL, staged);
    } catch (const DownloadError& error) {
        // badServerResponse is not logged again, since a refused redirect is logged in
        // allowRedirect. Every error is still rethrown.
        if (error.kind() != DownloadError::Kind::badServerResponse)
            log_.error("restore image download failed: {}", error.description());
        throw;
    }
    // Digests the staged file through its descriptor, before it has its final name.
    const bool good = !entry.sha1 && !entry.sha256
        ? true
        : matches(digestFile(staged.fd(), 0, entry.sha1.has_value(), entry.sha256.has_value()), entry.sha1, entry.sha256);
    if (!good)
        throw CatalogError::checksumFailed();
    // If anything before this throws, StagedFile's destructor removes a hidden staging file, and
    // an unnamed one goes when its descriptor closes.
    staged.place(destination);
    return destination;
}

void RestoreImageDownloader::cancel()
{
    const std::lock_guard guard(lock_);
    // A cancel while no transfer runs is dropped, not kept for the next one.
    if (transferring_)
        cancelled_ = true;
}

} // namespace amb
