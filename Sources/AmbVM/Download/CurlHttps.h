#pragma once

#include "AmbVM/CurlLibrary.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace amb::CurlHttps {

// A request runs from start to end on one thread, which may be a pool's and outlive OpenSSL's own exit handlers:
// once the handle is gone, the thread's TLS state goes with it, so none is left behind at the process's end.
struct EasyFree {
    const CurlLibrary* curl;
    void operator()(CURL* easy) const
    {
        curl->easy_cleanup(easy);
        if (curl->thread_stop)
            curl->thread_stop();
    }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

inline Easy makeEasy(const CurlLibrary& curl)
{
    return Easy(curl.easy_init(), EasyFree {&curl});
}

// The rules every request of the system follows: https only, the peer's certificate and name verified, no
// redirect followed by the client, no signals; `caBundle` replaces the system's authorities (tests).
inline void applyRules(const CurlLibrary& curl, CURL* easy, const std::optional<std::filesystem::path>& caBundle)
{
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caBundle)
        curl.easy_setopt(easy, CURLOPT_CAINFO, caBundle->c_str());
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_USERAGENT, "Ambrel");
}

} // namespace amb::CurlHttps
