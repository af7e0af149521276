#pragma once

#include "AmbVM/Catalog/Url.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace amb {

class StagedFile;

// One download over https with libcurl on the calling thread. Redirects are never followed by the client:
// each proposed address is handed to `allowRedirect` and, when allowed, requested as the next hop with the
// very address object that was checked. TLS verification is always on.
struct HttpsFetch {
    std::function<bool(const std::optional<Url>& proposed, const std::string& text)> allowRedirect;
    // Bytes of the body taken so far (written to the file in pieces of up to 256 KiB) and bytes expected
    // (negative while unknown), for every chunk of a 2xx body.
    std::function<void(std::int64_t, std::int64_t)> progress;
    const std::atomic<bool>* cancelled = nullptr;
    // A CA bundle to trust instead of the system's.
    std::optional<std::filesystem::path> caBundle;
    // Connect straight to the host, whatever proxy the environment names.
    bool direct = false;

    // Fills `file` with the final body. Throws DownloadError: badServerResponse for a status outside
    // 200–299 (a refused redirect ends there too), cancelled, or failed with the client's reason.
    void run(Url url, StagedFile& file) const;
};

} // namespace amb
