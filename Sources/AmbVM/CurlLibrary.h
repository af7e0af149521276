#pragma once

#include <curl/curl.h>

namespace amb {

// The curl functions the downloads and the address parser call. The library and the many it needs are loaded
// when an address is first parsed or a download starts, never at a program's start. Each member is the
// function of curl's headers without its "curl_" prefix (the headers make the prefixed names of some macros).
struct CurlLibrary {
    // The library, loaded once for the process; null when it cannot be loaded (the loader's reason is logged
    // once).
    static const CurlLibrary* get();

    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_dup) url_dup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    // OpenSSL's OPENSSL_thread_stop, reached through curl's own dependencies; null when curl uses another TLS
    // library. Frees the calling thread's TLS state, which is made again when the thread next needs it.
    void (*thread_stop)() = nullptr;
};

} // namespace amb
