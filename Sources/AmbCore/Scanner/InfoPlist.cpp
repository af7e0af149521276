/*
 * Reads property lists (XML or binary) through libplist under a size cap, and returns either the
 * root dictionary or its string entries. readBytes opens the path as a regular file and rejects
 * anything over maxBytes, both before and after reading. parseDictionary accepts only a dictionary
 * root, and parseStrings iterates that root, keeping string values only. Every failure, from
 * opening to parsing, ends as an empty map or a null Node instead of an error.
 */
#include "AmbCore/Scanner/InfoPlist.h"

#include "AmbCore/Scanner/RegularFile.h"

#include <plist/plist.h>

#include <memory>

namespace amb::InfoPlist {
namespace {

struct IterFree {
    // libplist allocates the dictionary iterator with malloc, so plain free releases it.
    void operator()(plist_dict_iter iter) const { free(iter); }
};

} // namespace

void NodeFree::operator()(void* node) const
{
    // Frees the node together with everything it contains.
    plist_free(static_cast<plist_t>(node));
}

Node parseDictionary(const std::string& bytes)
{
    // Empty or oversize input is rejected before parsing; the cap also keeps the size within the
    // uint32_t cast below.
    if (bytes.empty() || bytes.size() > maxBytes)
        return nullptr;
    plist_t raw = nullptr;
    // The return code is not checked; failure shows as `raw` staying null or as a root of another
    // type.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    Node root(raw);
    // A root that is an array, string or other type is freed by `root` here and null is returned.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return nullptr;
    return root;
}

std::optional<std::string> stringValue(const void* dictionary, const char* key)
{
    // The casts only fit libplist's non-const signatures; nothing is changed.
    if (!dictionary || plist_get_node_type(const_cast<void*>(dictionary)) != PLIST_DICT)
        return std::nullopt;
    const plist_t value = plist_dict_get_item(const_cast<void*>(dictionary), key);
    if (!value || plist_get_node_type(value) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    if (!text)
        return std::nullopt;
    // Building from the length keeps any embedded NUL bytes.
    return std::string(text, length);
}

std::map<std::string, std::string> parseStrings(const std::string& bytes)
{
    std::map<std::string, std::string> result;
    const Node root = parseDictionary(bytes);
    if (!root)
        return result;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(root.get(), &rawIter);
    const std::unique_ptr<void, IterFree> iter(rawIter);
    if (!iter)
        return result;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The end of the dictionary is signalled by a null value; a key handed out even then is
        // freed before leaving.
        plist_dict_next_item(root.get(), rawIter, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        // Values of any other type, and entries without a key, are skipped.
        if (key && plist_get_node_type(value) == PLIST_STRING) {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            if (text)
                result.emplace(key, std::string(text, length));
        }
        free(key);
    }
    return result;
}

namespace {

std::string readBytes(const std::filesystem::path& file)
{
    try {
        const auto opened = RegularFile::open(file);
        // Rejects a file that is too large before reading anything.
        if (opened.size > maxBytes)
            return {};
        // One byte more than the size shows a file that grew meanwhile.
        const auto bytes = RegularFile::read(opened.fd.get(), 0, static_cast<std::size_t>(opened.size) + 1);
        // A file that grew past the cap while being read is rejected too; one that grew less keeps
        // the extra byte.
        if (bytes.size() > maxBytes)
            return {};
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        // Open and read failures, folders and special files included, give empty bytes, which both
        // parse functions treat as unreadable.
        return {};
    }
}

} // namespace

std::map<std::string, std::string> readStrings(const std::filesystem::path& file)
{
    return parseStrings(readBytes(file));
}

Node readDictionary(const std::filesystem::path& file)
{
    return parseDictionary(readBytes(file));
}

} // namespace amb::InfoPlist
