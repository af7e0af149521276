/*
 * Wraps libplist. parse refuses empty, oversized or over-limit input before libplist sees it, and
 * owns the resulting root. The Plist helpers accept null or a wrong node type and then yield null,
 * nothing or no call, so lookups can be chained without checks.
 */
#include "AmbVM/Catalog/PlistNode.h"

#include "AmbCore/Scanner/PlistLimits.h"

#include <cstdlib>

namespace amb {

std::optional<PlistDocument> PlistDocument::parse(std::span<const std::uint8_t> bytes)
{
    // The size bound also keeps the cast to uint32_t below lossless.
    if (bytes.empty() || bytes.size() > maxBytes ||
        !PlistLimits::acceptable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return std::nullopt;
    plist_t root = nullptr;
    // The return code is not inspected; a null root marks failure.
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    return PlistDocument(root);
}

namespace Plist {

bool isDictionary(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_DICT;
}

plist_t item(plist_t dictionary, const char* key)
{
    return isDictionary(dictionary) ? plist_dict_get_item(dictionary, key) : nullptr;
}

std::optional<std::string> string(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // A string node without text reads as the empty string.
    return text ? std::string(text, length) : std::string();
}

void forEachValue(plist_t dictionary, const std::function<void(plist_t)>& visit)
{
    if (!isDictionary(dictionary))
        return;
    plist_dict_iter raw = nullptr;
    plist_dict_new_iter(dictionary, &raw);
    // Frees the iterator on every exit, including an exception thrown out of visit.
    const std::unique_ptr<void, void (*)(void*)> iter(raw, std::free);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, raw, &key, &value);
        // Each key is freed at once, since only values are visited; a null value marks the end.
        std::free(key);
        if (!value)
            break;
        visit(value);
    }
}

} // namespace Plist
} // namespace amb
