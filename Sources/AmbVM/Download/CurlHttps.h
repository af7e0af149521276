#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <optional>

namespace amb::CurlHttps {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The rules every request of the system follows: https only, the peer's certificate and name verified, no
// redirect followed by the client, no signals; `caBundle` replaces the system's authorities (tests).
inline void applyRules(CURL* easy, const std::optional<std::filesystem::path>& caBundle)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caBundle)
        curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle->c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Ambrel");
}

} // namespace amb::CurlHttps
