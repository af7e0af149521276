/*
 * Sends the diagnostics service's three JSON POSTs through libcurl and turns each answer into
 * either a body or a DiagnosticsServiceError. postBatch, postReport and postDeletion all go
 * through post, which checks the base address, calls exchange and sorts the status. exchange
 * builds one easy handle per request, with the headers, time limits and a write callback that
 * collects the body into a Received. The installation token is loaded on first use under
 * tokenLock_ and kept in token_, so only the first request touches the token file.
 */
#include "Ambrel/Beta/HttpDiagnosticsService.h"

#include "AmbCore/Compat/MakerSite.h"
#include "AmbCore/Support/Folders.h"
#include "AmbVM/Download/CurlHttps.h"
#include "Ambrel/Beta/InstallationToken.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace amb {
namespace {

// Deleter for the header list, so a throw partway through building it, or any later exit, frees
// every appended node through the same loaded library.
struct ListFree {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// Collects the answer for onData. tooLarge lets exchange tell an overflow apart from other
// transfer failures, since both end easy_perform with an error.
struct Received {
    std::string body;
    bool tooLarge = false;
};

// Appends a chunk unless the total would pass maxAnswer. Example: with 65,000 bytes held, a
// 600-byte chunk makes 65,600 > 65,536, so none of it is kept, and CURL_WRITEFUNC_ERROR makes
// libcurl abort the transfer.
size_t onData(char* data, size_t one, size_t count, void* context)
{
    auto& received = *static_cast<Received*>(context);
    const size_t size = one * count;
    if (received.body.size() + size > HttpDiagnosticsService::maxAnswer) {
        received.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    received.body.append(data, size);
    return size;
}

// The body as a JSON object; nothing for anything else.
std::optional<nlohmann::json> objectOf(const std::string& body)
{
    // The non-throwing overload: malformed text yields a discarded value instead of an exception.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// An empty string stands for a key that is missing or is not a string.
std::string stringAt(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

template <class T>
std::optional<T> integerAt(const nlohmann::json& object, const char* key)
{
    // Only JSON integers count; a float such as 30.5 or a numeric string gives nothing.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<T>();
}

} // namespace

HttpDiagnosticsService::HttpDiagnosticsService(Options options) : options_(std::move(options)) {}

std::shared_ptr<HttpDiagnosticsService> HttpDiagnosticsService::standard()
{
    Options options;
    options.base = std::string(MakerSite::webAddress) + "/beta/";
    options.tokenFile = Folders::applicationSupport() / "Ambrel" / "installation-token";
    // A test's own server on this computer, with the authority it trusts; only an https address is taken.
    if (const char* base = std::getenv("AMBREL_BETA_SERVER"); base && std::string_view(base).starts_with("https://")) {
        options.base = base;
        if (!options.base.ends_with('/'))
            options.base += '/';
        // The CA bundle is read only together with an accepted override; an empty variable is
        // ignored.
        if (const char* authority = std::getenv("AMBREL_BETA_CA"); authority && *authority)
            options.caBundle = authority;
    }
    return std::make_shared<HttpDiagnosticsService>(std::move(options));
}

std::string HttpDiagnosticsService::token()
{
    // The lock covers both the check and the load, so concurrent first requests load the token
    // once.
    const std::lock_guard guard(tokenLock_);
    if (!token_) {
        try {
            token_ = InstallationToken::load(options_.tokenFile);
        } catch (const std::system_error& error) {
            throw DiagnosticsServiceError::network(error.what());
        }
    }
    return *token_;
}

HttpDiagnosticsService::Answer HttpDiagnosticsService::exchange(const std::string& url, const std::string& body)
{
    // The library may be missing at run time, in which case no request is attempted.
    const CurlLibrary* library = CurlLibrary::get();
    if (!library)
        throw DiagnosticsServiceError::network("no HTTP client");
    const CurlLibrary& curl = *library;
    const auto easy = CurlHttps::makeEasy(curl);
    if (!easy)
        throw DiagnosticsServiceError::network("no HTTP client");
    const std::string identity = std::string(tokenHeader) + ": " + token();
    // Starts empty; each append returns a new head that takes over ownership of the list.
    std::unique_ptr<curl_slist, ListFree> headers(nullptr, ListFree {&curl});
    for (const std::string& line : {std::string("Content-Type: application/json"), std::string("Accept: application/json"), identity}) {
        curl_slist* longer = curl.slist_append(headers.get(), line.c_str());
        // On failure slist_append returns null and leaves the old list intact, so headers still
        // owns it and frees it when the exception unwinds.
        if (!longer)
            throw DiagnosticsServiceError::network("no memory for the request");
        (void)headers.release();
        headers.reset(longer);
    }
    Received received;
    // Zero-filled, so an empty first byte means libcurl wrote no failure text.
    char reason[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl.easy_setopt(e, CURLOPT_URL, url.c_str());
    CurlHttps::applyRules(curl, e, options_.caBundle);
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS data, so body must stay alive until easy_perform returns,
    // which the caller's reference does.
    curl.easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connectTimeout.count()));
    curl.easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(options_.timeout.count()));
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, reason);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &received);
    const CURLcode result = curl.easy_perform(e);
    // Checked before result: an overflow also fails easy_perform, and it must be reported as a bad
    // response, not as a network failure.
    if (received.tooLarge)
        throw DiagnosticsServiceError::badResponse("the answer is larger than 64 KiB");
    if (result != CURLE_OK)
        throw DiagnosticsServiceError::network(reason[0] ? reason : curl.easy_strerror(result));
    long status = 0;
    // Every HTTP status, including error statuses, is handed to post to sort; status stays 0 if
    // libcurl reports none.
    curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::move(received.body)};
}

std::string HttpDiagnosticsService::post(std::string_view path, const std::string& body)
{
    // Checked on every request, so an Options built with a non-https base never sends anything.
    if (!options_.base.starts_with("https://"))
        throw DiagnosticsServiceError::network("the server address is not an https address");
    try {
        Answer answer = exchange(options_.base + std::string(path), body);
        if (answer.status >= 400) {
            const auto object = objectOf(answer.body);
            // The fields come from the body only when it is a JSON object. Example: 429 with
            // {"code":"rate","retryAfter":60} gives a server error with retryAfter 60, an empty
            // message and no serverTime.
            throw DiagnosticsServiceError::server(
                static_cast<int>(answer.status), object ? stringAt(*object, "code") : std::string(),
                object ? stringAt(*object, "message") : std::string(),
                object ? integerAt<int>(*object, "retryAfter") : std::nullopt,
                object ? integerAt<std::int64_t>(*object, "serverTime") : std::nullopt);
        }
        // Only 1xx, 3xx and a status of 0 remain here.
        if (answer.status < 200 || answer.status > 299)
            throw DiagnosticsServiceError::badResponse("status " + std::to_string(answer.status));
        // An empty 2xx body is a success; a non-empty one must parse as a JSON object.
        if (!answer.body.empty() && !objectOf(answer.body))
            throw DiagnosticsServiceError::badResponse("the answer is not a JSON object");
        return std::move(answer.body);
    } catch (const DiagnosticsServiceError& error) {
        // Every service error is logged with its path and then rethrown unchanged; exceptions of
        // other types pass through unlogged.
        log_.notice("{}: {}", path, error.description());
        throw;
    }
}

void HttpDiagnosticsService::postBatch(const std::string& body) { post("diagnostics", body); }

std::optional<std::string> HttpDiagnosticsService::postReport(const std::string& body)
{
    // An empty body, or a reference that is missing or not a string, gives nothing instead of
    // throwing.
    const auto object = objectOf(post("report", body));
    if (!object)
        return std::nullopt;
    const auto found = object->find("reference");
    return found != object->end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

void HttpDiagnosticsService::postDeletion() { post("diagnostics/delete", "{}"); }

} // namespace amb
