#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace amb {

// A parsed property list (XML or binary) and read-only access to its nodes. Larger input than
// `maxBytes` is not parsed at all.
class PlistDocument {
public:
    static constexpr std::size_t maxBytes = 16u << 20;

    // Absent when the bytes are too many or not a property list.
    static std::optional<PlistDocument> parse(std::span<const std::uint8_t> bytes);

    plist_t root() const { return root_.get(); }

private:
    struct Free {
        void operator()(plist_t node) const { plist_free(node); }
    };
    explicit PlistDocument(plist_t root) : root_(root) {}
    std::unique_ptr<void, Free> root_;
};

namespace Plist {

bool isDictionary(plist_t node);
// The value under `key` of a dictionary; null when the node is not a dictionary or lacks the key.
plist_t item(plist_t dictionary, const char* key);
// The text of a string node; absent for any other node.
std::optional<std::string> string(plist_t node);
// Calls `visit` with every value of a dictionary, in the list's own order.
void forEachValue(plist_t dictionary, const std::function<void(plist_t)>& visit);

} // namespace Plist
} // namespace amb
