#pragma once

#include "AmbCore/Support/Log.h"
#include "AmbVM/Catalog/HostPolicy.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "AmbVM/Download/StagedFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace amb {

// Fetches a restore image over https into a folder and hands it over only after it matched every checksum
// its entry carries. The transfer runs on the calling (background) thread; one download at a time.
class RestoreImageDownloader {
public:
    // Bytes written so far and bytes expected in total (negative while unknown). Called on the download's
    // thread, for every chunk.
    using Progress = std::function<void(std::int64_t written, std::int64_t expected)>;

    RestoreImageDownloader();

    // The verified file in `folder`, named after the address's last component. Throws CatalogError
    // (confirmationRequired, untrustedURL, checksumFailed, busy while another download runs), DownloadError,
    // or std::system_error / std::filesystem::filesystem_error (ENODEV for anything but a regular file at the
    // destination). A failed call leaves no new file behind; what a killed earlier one left in `folder` goes.
    std::filesystem::path download(const RestoreImageEntry& entry, const std::filesystem::path& folder,
                                   bool userConfirmed, const Progress& progress = {});

    // Whether the file matches every checksum given (hexadecimal, any case); true when none is given.
    // Throws std::system_error when the file cannot be opened or read.
    static bool verify(const std::filesystem::path& file, const std::optional<std::string>& sha1,
                       const std::optional<std::string>& sha256);

    // Ends the running transfer, if any, with DownloadError::cancelled. Any thread.
    void cancel();

private:
    friend struct RestoreImageDownloaderTestAccess;

    std::filesystem::path transfer(const RestoreImageEntry& entry, const std::filesystem::path& folder,
                                   const std::filesystem::path& destination, const Progress& progress);

    Log log_{"com.ambrel.vm", "download"};
    HostPolicy hosts_ = HostPolicy::apple();
    std::optional<std::filesystem::path> caBundle_;
    bool direct_ = false;
    StagedFile::Naming staging_ = StagedFile::Naming::unnamedWhereSupported;

    std::mutex lock_;
    bool busy_ = false;
    bool transferring_ = false;
    std::atomic<bool> cancelled_{false};
};

} // namespace amb
