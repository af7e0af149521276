/*
 * Finds restore images the user may already have. searchFolders() assembles fixed locations plus
 * subfolders of each mounted volume in a set order, dropping duplicates by standardized path.
 * candidates() then lists the image files directly inside those folders and orders them by size.
 * Both read directories with error codes, so a missing or unreadable folder is skipped rather than
 * thrown.
 */
#include "AmbCore/Support/Ascii.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace amb::LocalRestoreImage {
namespace fs = std::filesystem;
namespace {

bool hidden(const fs::path& entry)
{
    // Any name starting with a dot counts as hidden.
    return entry.filename().string().starts_with('.');
}

// The folder that holds `item`; a trailing separator does not make `item` its own parent.
fs::path parentOf(fs::path item)
{
    // Example: "/a/vm/" has no filename, so it first becomes "/a/vm", and the result is "/a", the
    // same as for "/a/vm".
    if (!item.has_filename())
        item = item.parent_path();
    return item.parent_path();
}

} // namespace

bool hasImageExtension(const fs::path& file)
{
    const std::string ext = file.extension().string();
    // The extension must match exactly, ignoring ASCII case: "X.IPSW" passes, while "X.ipswx" and
    // "X.ips" do not.
    return ext.size() == fileExtension.size() + 1 && asciiLowercased(ext.substr(1)) == fileExtension;
}

std::vector<fs::path> defaultVolumeFolders()
{
    const char* user = std::getenv("USER");
    // A missing or empty USER, or one that is not a single path component, gives no folders. This
    // keeps the result directly under /media and /run/media.
    if (!user || !*user || !SafePaths::isSingleComponent(user))
        return {};
    return {fs::path("/media") / user, fs::path("/run/media") / user};
}

std::vector<fs::path> searchFolders(const fs::path& appBundle, const fs::path& vmRoot, const fs::path& home,
                                    const std::vector<fs::path>& volumes)
{
    std::vector<fs::path> folders{parentOf(vmRoot) / "RestoreImages", parentOf(appBundle), home / "Downloads",
                                  home / "Ambrel-testday-kit"};
    std::vector<fs::path> mounted;
    for (const auto& holder : volumes) {
        std::error_code error;
        // increment(error) ends the walk at the first error instead of throwing. Entries already
        // collected stay.
        for (fs::directory_iterator it(holder, error), end; !error && it != end; it.increment(error)) {
            if (!hidden(it->path()))
                mounted.push_back(it->path());
        }
    }
    // Sorting by path string makes the search order independent of the directory listing order.
    std::sort(mounted.begin(), mounted.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    for (const auto& volume : mounted) {
        folders.push_back(volume);
        folders.push_back(volume / "RestoreImages");
        folders.push_back(volume / "Ambrel-testday-kit");
        folders.push_back(volume / "Ambrel" / "RestoreImages");
    }
    std::set<std::string> seen;
    std::vector<fs::path> unique;
    for (auto& folder : folders) {
        // The first occurrence wins, so the fixed folders keep their place ahead of a volume path
        // that standardizes to the same string.
        if (seen.insert(SafePaths::standardized(folder.string())).second)
            unique.push_back(std::move(folder));
    }
    return unique;
}

std::vector<fs::path> candidates(const std::vector<fs::path>& folders)
{
    std::set<std::string> seen;
    std::vector<std::pair<fs::path, std::uintmax_t>> found;
    for (const auto& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& entry = it->path();
            if (hidden(entry) || !hasImageExtension(entry))
                continue;
            std::error_code statError;
            // is_symlink is checked because is_regular_file follows links. Any stat error also
            // skips the entry.
            if (!it->is_regular_file(statError) || it->is_symlink(statError) || statError)
                continue;
            // The same file reached through two listed folders appears only once.
            if (!seen.insert(SafePaths::standardized(entry.string())).second)
                continue;
            const auto size = it->file_size(statError);
            // A size that cannot be read is recorded as 0, so that file sorts last.
            found.emplace_back(entry, statError ? 0 : size);
        }
    }
    // stable_sort keeps folder order among files of equal size.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& [file, size] : found)
        out.push_back(std::move(file));
    return out;
}

} // namespace amb::LocalRestoreImage
