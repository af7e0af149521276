/*
 * Performs a small, capped GET into memory and follows redirects only within the origin of the
 * first address. Each hop resets the easy handle and points the body and header callbacks at a
 * fresh Received. Received collects the body up to maxBytes and the last value of one named
 * header. After each transfer the status decides between returning the answer and making another
 * hop. origin compares scheme, lowercased host and port, with curl supplying the scheme's default
 * port when none is written.
 */
#include "AmbVM/Download/HttpsGet.h"

#include "AmbCore/Support/Ascii.h"
#include "AmbVM/Catalog/Url.h"
#include "AmbVM/Download/CurlHttps.h"
#include "AmbVM/Download/DownloadError.h"

namespace amb {
namespace {

// Counts requests, so at most 8 are made in all, the first included.
constexpr int mostHops = 8;

// Collector for one hop: the body up to limit, tooLarge once the cap stopped reading, and the
// wanted header's value matched by lowercase name.
struct Received {
    std::size_t limit = 0;
    std::string body;
    bool tooLarge = false;
    std::string wantedHeader;
    std::optional<std::string> header;
};

size_t onData(char* data, size_t one, size_t count, void* context)
{
    auto& received = *static_cast<Received*>(context);
    const size_t size = one * count;
    // Refuses a chunk that would pass the cap, so body keeps only the chunks that fitted whole.
    // With a 1 MiB cap (1,048,576) and 1,040,000 bytes held, a 16 KiB chunk is refused.
    if (received.body.size() + size > received.limit) {
        received.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    received.body.append(data, size);
    return size;
}

size_t onHeader(char* data, size_t one, size_t count, void* context)
{
    auto& received = *static_cast<Received*>(context);
    const std::string_view line(data, one * count);
    // A new answer (after a redirect) starts with its status line.
    if (line.starts_with("HTTP/"))
        received.header.reset();
    // Lines without a colon, such as the status line or the closing blank line, never match. An
    // empty wanted name matches nothing, and both sides of the comparison are lowercased.
    const auto colon = line.find(':');
    if (!received.wantedHeader.empty() && colon != std::string_view::npos
        && asciiLowercased(std::string(line.substr(0, colon))) == received.wantedHeader) {
        std::string_view value = line.substr(colon + 1);
        // Strips leading blanks and trailing CR, LF and spaces, so "Content-Type:  text/plain\r\n"
        // gives "text/plain". A later line with the same name replaces the earlier value.
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        received.header = std::string(value);
    }
    // Returning the whole size keeps curl reading; any other value would abort the transfer.
    return one * count;
}

// Scheme, host and port of an address, as the client parsed them.
std::string origin(const CurlLibrary& curl, const Url& url)
{
    char* port = nullptr;
    std::string text = url.scheme().value_or("") + "://" + asciiLowercased(url.host().value_or("")) + ":";
    // When curl cannot give a port, the text ends with the bare colon.
    if (curl.url_get(url.handle(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
        text += port;
        curl.free(port);
    }
    return text;
}

} // namespace

HttpsGet::Answer HttpsGet::get(const std::string& address, std::string_view headerName) const
{
    const CurlLibrary* library = CurlLibrary::get();
    if (!library)
        throw DownloadError::failed("no HTTP client");
    const CurlLibrary& curl = *library;
    const auto easy = CurlHttps::makeEasy(curl);
    if (!easy)
        throw DownloadError::failed("no HTTP client");
    auto url = Url::parse(address);
    if (!url)
        throw DownloadError::failed("not an address: " + address);
    // Recorded once from the first address; every redirect is compared with it, not with the
    // previous hop.
    const std::string home = origin(curl, *url);
    for (int hop = 0;; ++hop) {
        if (hop == mostHops)
            throw DownloadError::failed("too many redirects");
        Received received;
        received.limit = maxBytes;
        received.wantedHeader = asciiLowercased(std::string(headerName));
        char reason[CURL_ERROR_SIZE] = {};
        curl.easy_reset(easy.get());
        CURL* e = easy.get();
        curl.easy_setopt(e, CURLOPT_CURLU, url->handle());
        CurlHttps::applyRules(curl, e, caBundle);
        // The same number of seconds bounds the connect and the whole hop. Each hop has its own
        // limit, so eight hops may take up to eight times as long.
        curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
        curl.easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
        curl.easy_setopt(e, CURLOPT_ERRORBUFFER, reason);
        curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
        curl.easy_setopt(e, CURLOPT_WRITEDATA, &received);
        curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl.easy_setopt(e, CURLOPT_HEADERDATA, &received);
        const CURLcode result = curl.easy_perform(e);
        long status = 0;
        curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        // Checked before the result because the cap makes the write callback fail. The partial
        // body is returned with tooLarge set instead of being thrown.
        if (received.tooLarge)
            return {status, std::move(received.body), std::move(received.header), true};
        if (result != CURLE_OK)
            throw DownloadError::failed(reason[0] ? reason : curl.easy_strerror(result));
        char* next = nullptr;
        // A status outside 300–399, or a 3xx without a Location curl can give, is returned as the
        // answer, and the caller judges the status.
        if (status < 300 || status > 399 || curl.easy_getinfo(e, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
            return {status, std::move(received.body), std::move(received.header)};
        auto proposed = Url::parse(next);
        // A Location that does not parse fails the same way as one to another origin.
        if (!proposed || origin(curl, *proposed) != home)
            throw DownloadError::failed(std::string("a redirect to another server: ") + next);
        url = std::move(*proposed);
    }
}

} // namespace amb
