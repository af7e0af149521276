#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// One small GET over https into memory on the calling thread: the body is capped, TLS verification is always
// on, and a redirect is followed only to the same scheme, host and port (at most 8 hops).
struct HttpsGet {
    struct Answer {
        long status = 0;
        std::string body;
        // The value of the header asked for, when the final answer carried it.
        std::optional<std::string> header;
        // The body passed `maxBytes`; reading stopped there and `body` holds only what came before.
        bool tooLarge = false;
    };

    std::size_t maxBytes = 1u << 20;
    std::chrono::seconds timeout {20};
    std::optional<std::filesystem::path> caBundle;

    // Throws DownloadError::failed for a transport error or a redirect elsewhere.
    Answer get(const std::string& url, std::string_view headerName = {}) const;
};

} // namespace amb
