/*
 * Reads the catalog. entries parses the bytes, walks every version's builds for one model and
 * keeps those with a product version, a build and a parseable address, sorted newest first. select
 * takes the first entry of the requested major and only then checks that entry's address with
 * validate. Addresses of entries that are not selected are not checked here.
 */
#include "AmbVM/Catalog/IPSWCatalog.h"

#include "AmbVM/Catalog/HostPolicy.h"
#include "AmbVM/Catalog/PlistNode.h"

#include <algorithm>
#include <string>

namespace amb::IPSWCatalog {

Url catalogURL()
{
    // The optional is dereferenced without a check.
    return *Url::parse(catalogURLText);
}

std::vector<RestoreImageEntry> entries(std::span<const std::uint8_t> catalogData, std::string_view model)
{
    // Outside input: capped in size, depth and node count before libplist sees it.
    const auto document = PlistDocument::parse(catalogData);
    if (!document)
        throw CatalogError::malformed("not a property list");
    // Only a missing or non-dictionary top level throws. The lookups below accept null, so gaps
    // deeper down only drop entries.
    const plist_t versions = Plist::item(document->root(), "MobileDeviceSoftwareVersionsByVersion");
    if (!Plist::isDictionary(versions))
        throw CatalogError::malformed("missing MobileDeviceSoftwareVersionsByVersion");

    const std::string modelKey(model);
    std::vector<RestoreImageEntry> found;
    Plist::forEachValue(versions, [&](plist_t version) {
        // item returns null for a missing key or non-dictionary, and forEachValue ignores null, so
        // a version without this model adds nothing.
        const plist_t models = Plist::item(Plist::item(version, "MobileDeviceSoftwareVersions"), modelKey.c_str());
        Plist::forEachValue(models, [&](plist_t build) {
            const plist_t restore = Plist::item(build, "Restore");
            auto product = Plist::string(Plist::item(restore, "ProductVersion"));
            auto buildVersion = Plist::string(Plist::item(restore, "BuildVersion"));
            const auto address = Plist::string(Plist::item(restore, "FirmwareURL"));
            // A build lacking any of the three strings, or with an unparseable address, is skipped
            // rather than failing the catalog. SHA-1 is optional, and SHA-256 is never set here.
            if (!product || !buildVersion || !address)
                return;
            auto url = Url::parse(*address);
            if (!url)
                return;
            found.push_back(RestoreImageEntry{std::move(*product), std::move(*buildVersion), std::move(*url),
                                              Plist::string(Plist::item(restore, "FirmwareSHA1")), std::nullopt});
        });
    });
    // Comparing b before a gives descending order: 15.1 ([15,1]) sorts before 15.0.1 and 14.7.
    // Entries with equal versions keep their catalog order.
    std::stable_sort(found.begin(), found.end(), [](const RestoreImageEntry& a, const RestoreImageEntry& b) {
        const auto ka = a.versionComponents();
        const auto kb = b.versionComponents();
        return std::lexicographical_compare(kb.begin(), kb.end(), ka.begin(), ka.end());
    });
    return found;
}

RestoreImageEntry select(std::span<const std::uint8_t> catalogData, std::int64_t major, std::string_view model)
{
    auto all = entries(catalogData, model);
    // In newest-first order, the first match is the newest image of that major.
    const auto it = std::find_if(all.begin(), all.end(), [&](const RestoreImageEntry& e) { return e.majorVersion() == major; });
    if (it == all.end())
        throw CatalogError::noImage(std::string(model), major);
    // Only the chosen entry is checked; a failing address throws untrustedURL instead of falling
    // back to an older image.
    validate(it->firmwareURL);
    return std::move(*it);
}

void validate(const Url& url)
{
    if (!HostPolicy::apple().allows(url))
        throw CatalogError::untrustedURL(url.absoluteString());
}

} // namespace amb::IPSWCatalog
