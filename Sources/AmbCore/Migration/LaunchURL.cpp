/*
 * Turns launch URL text into a `LaunchURL` and back. `parse` checks the raw bytes, the scheme and
 * the host, then splits the query into percent-decoded items, keeping the first bundle item and
 * every file item in order. `text` writes the action, bundle and files percent-encoded, so its
 * bytes pass those same checks.
 */
#include "AmbCore/Migration/LaunchURL.h"

#include "AmbCore/Migration/SafePaths.h"

namespace amb {
namespace {

bool isUnreserved(unsigned char c)
{
    // Letters, digits and "-", ".", "_", "~" are the only bytes written unescaped, besides "/" in
    // file values.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

int hexValue(char c)
{
    // Either case is accepted when decoding, though `appendEncoded` only writes uppercase; -1
    // marks a byte that is no hex digit.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps "/" readable in paths; everything else outside the unreserved set is escaped, "+" included.
void appendEncoded(std::string& out, std::string_view text, bool keepSlash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += ch;
        } else {
            // Each byte is escaped on its own, so UTF-8 text gets one escape per byte: a space
            // gives %20, "+" gives %2B, "é" gives %C3%A9.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
}

std::optional<std::string> decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A "%" needs two hex digits after it, so "%4" at the end or "%zz" fails the whole text. A "+"
    // stays "+" and never becomes a space.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A URL that a strict URL reader would refuse: raw spaces, controls and bytes outside ASCII.
bool hasForbiddenBytes(std::string_view url)
{
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // Spaces, controls, DEL, anything outside ASCII and a few printable characters reject the
        // URL. "%" and "#" pass, since escapes and fragments are handled later.
        if (c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == '^'
            || ch == '`' || ch == '{' || ch == '|' || ch == '}')
            return true;
    }
    return false;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

std::optional<std::vector<QueryItem>> queryItems(std::string_view query)
{
    std::vector<QueryItem> items;
    std::size_t start = 0;
    // Loops while start <= size, so an empty query or a trailing "&" still yields one empty item.
    // An item without "=" has no value, while "file=" has an empty one: "bundle=x&file" gives
    // (bundle, "x") and (file, none). One bad escape in any name or value rejects the query.
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto item = query.substr(start, end - start);
        const auto equals = item.find('=');
        auto name = decoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = decoded(item.substr(equals + 1));
            if (!value)
                return std::nullopt;
        }
        items.push_back({std::move(*name), std::move(value)});
        start = end + 1;
    }
    return items;
}

} // namespace

std::optional<LaunchURL> LaunchURL::parse(std::string_view url)
{
    if (hasForbiddenBytes(url))
        return std::nullopt;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    // The fragment is cut before the authority is found, so a "#" inside the query ends the query.
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    const auto authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view host = rest.substr(0, authorityEnd);
    // User info up to the last "@" and any port after ":" are dropped, so "x@launch:1" reads as
    // "launch".
    if (const auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (const auto port = host.find(':'); port != std::string_view::npos)
        host = host.substr(0, port);
    if (host != launch && host != activate)
        return std::nullopt;

    std::string_view query;
    bool hasQuery = false;
    if (const auto question = rest.find('?', authorityEnd); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        hasQuery = true;
    }
    std::vector<QueryItem> items;
    if (hasQuery) {
        auto parsed = queryItems(query);
        if (!parsed)
            return std::nullopt;
        items = std::move(*parsed);
    }

    // Only the first "bundle" item counts. Later ones, and names other than bundle and file, are
    // ignored.
    const QueryItem* bundle = nullptr;
    for (const auto& item : items) {
        if (item.name == "bundle") {
            bundle = &item;
            break;
        }
    }
    if (!bundle || !bundle->value || !SafePaths::isValidBundleID(*bundle->value))
        return std::nullopt;

    LaunchURL result{std::string(host), *bundle->value, {}};
    for (const auto& item : items) {
        // A "file" item without "=" adds nothing, but "file=" adds an empty path.
        if (item.name == "file" && item.value)
            result.files.push_back(*item.value);
    }
    return result;
}

std::string LaunchURL::text() const
{
    // The fields are not checked here, so another action or a bundle identifier SafePaths rejects
    // yields text that parse refuses.
    std::string out(scheme);
    out += "://";
    appendEncoded(out, action, false);
    out += "?bundle=";
    appendEncoded(out, bundleID, false);
    for (const auto& file : files) {
        out += "&file=";
        appendEncoded(out, file, true);
    }
    return out;
}

} // namespace amb
