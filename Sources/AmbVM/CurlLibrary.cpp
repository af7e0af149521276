#include "AmbVM/CurlLibrary.h"

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/SharedLibrary.h"

#include <exception>
#include <string>
#include <variant>

namespace amb {
namespace {

// The soname of curl's ABI, unchanged since version 7.16.
constexpr const char* curlName = "libcurl.so.4";

CurlLibrary bind()
{
    const SharedLibrary library(curlName);
    CurlLibrary curl {};
#define AMB_BIND(member) curl.member = library.function<decltype(::curl_##member)>("curl_" #member)
    AMB_BIND(easy_init);
    AMB_BIND(easy_cleanup);
    AMB_BIND(easy_reset);
    AMB_BIND(easy_setopt);
    AMB_BIND(easy_perform);
    AMB_BIND(easy_getinfo);
    AMB_BIND(easy_strerror);
    AMB_BIND(url);
    AMB_BIND(url_cleanup);
    AMB_BIND(url_dup);
    AMB_BIND(url_get);
    AMB_BIND(url_set);
    AMB_BIND(free);
    AMB_BIND(slist_append);
    AMB_BIND(slist_free_all);
#undef AMB_BIND
    try {
        curl.thread_stop = library.function<void()>("OPENSSL_thread_stop");
    } catch (const std::exception&) {
        // Another TLS library: it keeps no per-thread state of this kind, or frees it itself.
    }
    return curl;
}

} // namespace

const CurlLibrary* CurlLibrary::get()
{
    return std::get_if<CurlLibrary>(&bindOnce(&bind, [](const std::string& why) {
        Log("com.ambrel.vm", "download").error("cannot load curl: {}", why);
    }));
}

} // namespace amb
