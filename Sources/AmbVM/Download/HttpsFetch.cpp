/*
 * Streams one https body into a StagedFile through libcurl, one hop at a time. run resets a single
 * easy handle for each hop and points curl's write and progress callbacks at a Transfer on its
 * stack. After each transfer it either returns on a 2xx status, or asks allowRedirect about the
 * Location and loops with the parsed address. onData buffers the body and writes it out in 256 KiB
 * pieces. Both callbacks poll the shared cancel flag, so a cancel from another thread ends the
 * transfer.
 */
#include "AmbVM/Download/HttpsFetch.h"

#include "AmbVM/Download/CurlHttps.h"
#include "AmbVM/Download/DownloadError.h"
#include "AmbVM/Download/StagedFile.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace amb {
namespace {

// Hop 0 is the first request, so at most 16 requests are made, 15 of them redirects, before run
// fails with too many redirects.
constexpr int mostHops = 16;
// The body reaches the callback a TLS record (16 KiB) at a time; the file gets it in pieces this large, which
// saves the system call per record. Much larger pieces measured slower: each write then waits longer for the
// page cache while the socket is not read.
constexpr std::size_t writeChunk = 256u << 10;

// State shared by one hop's callbacks: the target descriptor, the body bytes taken so far
// (counting those still pending), and the errno of the first refused write, which run turns into a
// system_error.
struct Transfer {
    const CurlLibrary& curl;
    CURL* easy = nullptr;
    const HttpsFetch* fetch = nullptr;
    int fd = -1;
    std::int64_t written = 0;
    int writeError = 0;
    std::vector<char> pending;

    // Writes what is pending; false (with writeError set) when the file refuses it.
    bool flush()
    {
        // Loops because write may accept only part of the buffer; EINTR retries without advancing.
        // pending is cleared only when everything was written, so a failed flush leaves the bytes
        // in place.
        for (size_t done = 0; done < pending.size();) {
            const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                writeError = errno;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        pending.clear();
        return true;
    }

    bool cancelled() const { return fetch->cancelled && fetch->cancelled->load(); }

    long status() const
    {
        long code = 0;
        curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

size_t onData(char* data, size_t one, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    const size_t size = one * count;
    // CURL_WRITEFUNC_ERROR makes easy_perform fail; run then checks cancelled first and throws
    // cancelled rather than the client's error.
    if (t.cancelled())
        return CURL_WRITEFUNC_ERROR;
    const long status = t.status();
    // The bodies of non-2xx answers, such as a redirect's page, are accepted but discarded, so
    // they never reach the file or the progress count.
    if (status < 200 || status > 299)
        return size;
    // Flushes before a chunk would push pending past 256 KiB. For example, with 250 KiB pending, a
    // 16 KiB record first writes the 250 KiB and is then buffered on its own.
    if (t.pending.size() + size > writeChunk && !t.flush())
        return CURL_WRITEFUNC_ERROR;
    t.pending.insert(t.pending.end(), data, data + size);
    t.written += static_cast<std::int64_t>(size);
    if (t.fetch->progress) {
        curl_off_t expected = -1;
        t.curl.easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        // expected stays -1 when the server sent no length, and progress receives it as unknown.
        t.fetch->progress(t.written, static_cast<std::int64_t>(expected));
    }
    return size;
}

int onTick(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return aborts the transfer, so a cancel is noticed even while no data arrives.
    return static_cast<Transfer*>(context)->cancelled() ? 1 : 0;
}

} // namespace

void HttpsFetch::run(Url url, StagedFile& file) const
{
    const CurlLibrary* library = CurlLibrary::get();
    if (!library)
        throw DownloadError::failed("no HTTP client");
    const CurlLibrary& curl = *library;
    const auto easy = CurlHttps::makeEasy(curl);
    if (!easy)
        throw DownloadError::failed("no HTTP client");
    for (int hop = 0;; ++hop) {
        if (hop == mostHops)
            throw DownloadError::failed("too many redirects");
        // Truncates and rewinds, so the final hop's body starts at offset zero of an empty file.
        file.clear();
        Transfer t{curl, easy.get(), this, file.fd()};
        t.pending.reserve(writeChunk);
        char reason[CURL_ERROR_SIZE] = {};
        // Drops every option of the previous hop, including the callbacks' pointer to the previous
        // Transfer, before this hop's options are set.
        curl.easy_reset(easy.get());
        CURL* e = easy.get();
        curl.easy_setopt(e, CURLOPT_CURLU, url.handle());
        CurlHttps::applyRules(curl, e, caBundle);
        if (direct)
            curl.easy_setopt(e, CURLOPT_NOPROXY, "*");
        curl.easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
        // A minute to connect. The transfer is also abandoned when less than 1 byte per second
        // arrives over 60 seconds.
        curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
        curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
        curl.easy_setopt(e, CURLOPT_ERRORBUFFER, reason);
        curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
        curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onTick);
        curl.easy_setopt(e, CURLOPT_XFERINFODATA, &t);

        const CURLcode result = curl.easy_perform(e);
        // Checked first, so a cancel that made a callback fail is reported as cancelled rather
        // than as a write or client error.
        if (t.cancelled())
            throw DownloadError::cancelled();
        // The last buffered piece is written only on success. A failed flush sets writeError for
        // the check below.
        if (result == CURLE_OK)
            t.flush();
        if (t.writeError != 0)
            throw std::system_error(t.writeError, std::generic_category(), "write");
        if (result != CURLE_OK)
            throw DownloadError::failed(reason[0] ? reason : curl.easy_strerror(result));

        const long status = t.status();
        if (status >= 200 && status <= 299)
            return;
        char* next = nullptr;
        // Anything that is neither 2xx nor a 3xx carrying a Location is an unusable answer.
        if (status < 300 || status > 399 || curl.easy_getinfo(e, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
            throw DownloadError::badServerResponse();
        const std::string text(next);
        auto proposed = Url::parse(text);
        if (!allowRedirect || !allowRedirect(proposed, text))
            throw DownloadError::badServerResponse();
        // The address object allowRedirect checked becomes the next hop's address, without being
        // parsed again.
        url = std::move(*proposed);
    }
}

} // namespace amb
