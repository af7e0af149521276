/*
 * Parses and queries addresses through the loaded curl URL API. parse keeps the written text
 * beside a curl handle, and copies duplicate that handle. Each getter asks curl for one part,
 * copies it into a std::string and frees curl's buffer.
 */
#include "AmbVM/Catalog/Url.h"

#include "AmbVM/CurlLibrary.h"

#include <cstdlib>

namespace amb {
namespace {

// Only for a parsed address: parsing loaded the library.
const CurlLibrary& curl()
{
    return *CurlLibrary::get();
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    // A curl error and a missing part both become nullopt.
    if (curl().url_get(url, which, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string out(value);
    curl().free(value);
    return out;
}

} // namespace

void Url::Free::operator()(Curl_URL* url) const
{
    curl().url_cleanup(url);
}

std::optional<Url> Url::parse(std::string_view text)
{
    const CurlLibrary* library = CurlLibrary::get();
    if (!library)
        return std::nullopt;
    // The unique_ptr owns the handle from here on, so each early return below releases it.
    std::unique_ptr<Curl_URL, Free> handle(library->url());
    if (!handle)
        return std::nullopt;
    const std::string owned(text);
    // Refuses empty text and text with an embedded NUL, which curl would cut short and so parse an
    // address other than the one absoluteString shows.
    if (owned.empty() || owned.size() != std::char_traits<char>::length(owned.c_str()))
        return std::nullopt;
    // Schemes curl does not itself support are accepted; checking the scheme is left to callers
    // such as HostPolicy.
    if (library->url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return Url(owned, std::move(handle));
}

Url::Url(const Url& other) : text_(other.text_), handle_(curl().url_dup(other.handle_.get()))
{
    // A failed duplication throws instead of leaving a Url without a handle.
    if (!handle_)
        throw std::bad_alloc();
}

Url& Url::operator=(const Url& other)
{
    // The copy, with its new handle, is made before the move-assignment, so a throw leaves this
    // object unchanged.
    if (this != &other)
        *this = Url(other);
    return *this;
}

Url::~Url() = default;

std::optional<std::string> Url::scheme() const
{
    return part(handle_.get(), CURLUPART_SCHEME);
}

std::optional<std::string> Url::host() const
{
    auto value = part(handle_.get(), CURLUPART_HOST);
    // An empty host is reported as absent.
    if (value && value->empty())
        return std::nullopt;
    return value;
}

std::string Url::lastPathComponent() const
{
    const std::string path = part(handle_.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    const auto slash = path.rfind('/');
    // With no slash the whole path is returned; "/a/b/" gives the empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace amb
