/*
 * Finds app bundles under the configured roots, reads each one once, and returns them sorted by
 * name. The walk descends into plain folders up to maxDepth. Every ".app" folder is read, keyed by
 * its standardized path. Bundles whose identifier starts with "com.apple." can be left out. The
 * seen set and app list live only for one scan call and are passed down the recursion. The steady
 * clock times the scan while the wall clock stamps it.
 */
#include "AmbCore/Scanner/AppScanner.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Scanner/FolderListing.h"
#include "AmbCore/Support/Folders.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace amb {
namespace fs = std::filesystem;
namespace {

std::string extensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    // No dot, or only a leading one, gives no extension. So a hidden ".app" entry is not a bundle,
    // while "Foo.app" gives "app".
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace

std::vector<fs::path> AppScanner::defaultRoots()
{
    return {"/Applications", "/Applications/Utilities", Folders::home() / "Applications"};
}

std::size_t AppScanner::Report::count(ArchClass archClass) const
{
    return static_cast<std::size_t>(
        std::count_if(apps.begin(), apps.end(), [&](const AppBundleInfo& app) { return app.archClass == archClass; }));
}

AppScanner::Report AppScanner::scan() const
{
    const auto wallStart = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    // Without this set, a bundle reached through two roots is read twice. An example is
    // /Applications/Utilities, which is also under /Applications.
    std::unordered_set<std::string> seen;
    std::vector<AppBundleInfo> apps;
    for (const auto& root : options_.roots)
        collect(root, 0, seen, apps);
    sortByName(apps);
    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - start;

    Report report;
    report.scannedAt = wallStart;
    report.durationSeconds = duration.count();
    for (const auto& root : options_.roots)
        report.roots.push_back(root.string());
    report.apps = std::move(apps);
    return report;
}

void AppScanner::collect(const fs::path& folder, int depth, std::unordered_set<std::string>& seen,
                         std::vector<AppBundleInfo>& apps) const
{
    for (const auto& entry : FolderListing::list(folder, FolderListing::Hidden::skip)) {
        // Entries whose kind or link status could not be told are skipped.
        if (!entry.isFolder || !entry.isSymlink)
            continue;
        // Links are never followed, so a linked bundle or folder is neither read nor walked.
        if (*entry.isSymlink || !*entry.isFolder)
            continue;
        const fs::path location = folder / entry.name;
        const std::string extension = extensionOf(entry.name);
        // A ".app" folder is never descended into, whether it is kept or left out.
        if (extension == "app") {
            // The duplicate check comes before the costly read.
            if (!seen.insert(SafePaths::standardized(location.string())).second)
                continue;
            AppBundleInfo info = AppBundleInfo::read(location);
            if (!options_.includeApple && info.bundleID && info.bundleID->starts_with("com.apple."))
                continue;
            apps.push_back(std::move(info));
            continue;
        }
        // Example with maxDepth 2: a root (level 0) is walked into level 1, but a level-1 folder
        // is not, since 1 + 1 is not below 2. Package folders are never entered.
        if (depth + 1 < options_.maxDepth && !Packages::isPackageExtension(extension))
            collect(location, depth + 1, seen, apps);
    }
}

void AppScanner::sortByName(std::vector<AppBundleInfo>& apps)
{
    // ICU maps the plain C locale to en_US_POSIX, whose order puts every capital before every small letter;
    // a user with no language set gets the root order instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator, names are ordered by their UTF-8 bytes, which is case-sensitive.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return;
    }
    // Secondary strength: letters and accents count, case does not. Each name's sort key is made once, so
    // the sort compares plain bytes.
    collator->setStrength(icu::Collator::SECONDARY);
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(apps[i].name);
        // A first call with no buffer returns the needed length; the max stops a negative result
        // from becoming a huge size. The second call then fills the key.
        std::string key(static_cast<std::size_t>(std::max(collator->getSortKey(name, nullptr, 0), 0)), '\0');
        collator->getSortKey(name, reinterpret_cast<std::uint8_t*>(key.data()), static_cast<std::int32_t>(key.size()));
        keys.emplace_back(std::move(key), i);
    }
    // Byte order of the sort keys matches the collator's order; stable_sort keeps equal names in
    // scan order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AppBundleInfo> sorted;
    sorted.reserve(apps.size());
    // Each index occurs once, so every app is moved exactly once.
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(apps[index]));
    apps = std::move(sorted);
}

nlohmann::json writeJson(const AppScanner::Report& report)
{
    return JsonObjectOut()
        .set("scannedAt", report.scannedAt)
        .set("durationSeconds", report.durationSeconds)
        .set("roots", report.roots)
        .set("apps", report.apps)
        .take();
}

void readJson(const JsonIn& in, AppScanner::Report& report)
{
    report.scannedAt = in.required<Timestamp>("scannedAt");
    report.durationSeconds = in.required<double>("durationSeconds");
    report.roots = in.required<std::vector<std::string>>("roots");
    report.apps = in.required<std::vector<AppBundleInfo>>("apps");
}

} // namespace amb
