/*
 * Derives the launcher's Info.plist pieces from the kept app's property list with libplist:
 * document types trimmed to a kept set of keys, the MIME types those types list, and the XML text
 * of any node.
 */
#include "Ambrel/Launchers/ShimInfoPlist.h"

#include <plist/plist.h>

#include <algorithm>
#include <memory>

namespace amb::ShimInfoPlist {
namespace {

// libplist takes a non-const plist_t, so the const handles callers pass are cast back here; these
// functions only read through them.
plist_t node(const void* p)
{
    return const_cast<void*>(p);
}

// Only these keys are copied from each source type; CFBundleTypeRole is then overwritten below.
constexpr const char* keptKeys[] = {
    "CFBundleTypeName", "CFBundleTypeRole", "LSItemContentTypes", "CFBundleTypeExtensions", "CFBundleTypeMIMETypes",
};

} // namespace

InfoPlist::Node documentTypes(const void* keptAppPlist)
{
    const plist_t types = keptAppPlist ? plist_dict_get_item(node(keptAppPlist), "CFBundleDocumentTypes") : nullptr;
    if (!types || plist_get_node_type(types) != PLIST_ARRAY)
        return nullptr;
    const std::uint32_t count = plist_array_get_size(types);
    // Every element is checked before any is copied, so one non-dictionary entry drops all types;
    // an empty array passes and yields an empty array.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (plist_get_node_type(plist_array_get_item(types, i)) != PLIST_DICT)
            return nullptr;
    }
    InfoPlist::Node result(plist_new_array());
    for (std::uint32_t i = 0; i < count; ++i) {
        const plist_t source = plist_array_get_item(types, i);
        const plist_t entry = plist_new_dict();
        for (const char* key : keptKeys) {
            if (const plist_t value = plist_dict_get_item(source, key))
                plist_dict_set_item(entry, key, plist_copy(value));
        }
        // Set after the copy, so a role copied from the kept app, such as "Editor", ends as
        // "Viewer".
        plist_dict_set_item(entry, "LSHandlerRank", plist_new_string("Alternate"));
        plist_dict_set_item(entry, "CFBundleTypeRole", plist_new_string("Viewer"));
        plist_array_append_item(result.get(), entry);
    }
    return result;
}

std::vector<std::string> mimeTypes(const void* documentTypes)
{
    std::vector<std::string> result;
    if (!documentTypes || plist_get_node_type(node(documentTypes)) != PLIST_ARRAY)
        return result;
    const std::uint32_t count = plist_array_get_size(node(documentTypes));
    for (std::uint32_t i = 0; i < count; ++i) {
        const plist_t types = plist_dict_get_item(plist_array_get_item(node(documentTypes), i), "CFBundleTypeMIMETypes");
        if (!types || plist_get_node_type(types) != PLIST_ARRAY)
            continue;
        for (std::uint32_t k = 0; k < plist_array_get_size(types); ++k) {
            const plist_t value = plist_array_get_item(types, k);
            if (plist_get_node_type(value) != PLIST_STRING)
                continue;
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            std::string type(text ? text : "", text ? length : 0);
            // The linear search keeps first-seen order: types ["text/plain","text/plain"] then
            // ["image/png"] give ["text/plain","image/png"]; empty strings are dropped.
            if (!type.empty() && std::find(result.begin(), result.end(), type) == result.end())
                result.push_back(std::move(type));
        }
    }
    return result;
}

std::string xml(const void* p)
{
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node(p), &text, &length);
    // Declared before the return so the buffer is freed with plist_to_xml_free after the string
    // has copied it; a null buffer gives "".
    const std::unique_ptr<char, void (*)(char*)> owned(text, plist_to_xml_free);
    return text ? std::string(text, length) : std::string();
}

} // namespace amb::ShimInfoPlist
