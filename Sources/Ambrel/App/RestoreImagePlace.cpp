/*
 * Turns a restore-image file's path into short display texts: a path with the home folder written
 * as "~", and the file's size in gigabytes with the volume or folder it lies in. Both functions
 * compare paths lexically and share `below`, which finds the part of a path under a root. Only the
 * file size is read from disk.
 */
#include "Ambrel/App/RestoreImagePlace.h"

#include "AmbCore/Support/Localization.h"

#include <fmt/format.h>

#include <optional>

namespace amb::RestoreImagePlace {
namespace fs = std::filesystem;
namespace {

// `path` below `root` (both lexically normal): the part after it, else nothing.
std::optional<fs::path> below(const fs::path& path, const fs::path& root)
{
    // An empty root, such as an empty home, matches nothing.
    if (root.empty())
        return std::nullopt;
    auto relative = path.lexically_relative(root);
    // An empty result means the two paths can't be related, for example one absolute and one
    // relative. A leading ".." means `path` lies outside `root`: "/media/x" against "/home/ann"
    // gives "../../media/x".
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative;
}

} // namespace

std::string display(const fs::path& path, const fs::path& home)
{
    const fs::path normal = path.lexically_normal();
    const auto inside = below(normal, home.lexically_normal());
    // The home folder itself reads "~". `below` gives "." for it, and the return below excludes
    // that as well.
    if (normal == home.lexically_normal())
        return "~";
    // Home "/home/ann" and path "/home/ann/Downloads" give "~/Downloads". A path outside home is
    // shown in full, normalized.
    return inside && *inside != "." ? "~/" + inside->string() : normal.string();
}

std::string whereText(const fs::path& file, const std::vector<fs::path>& mountRoots, const fs::path& home)
{
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    // Decimal gigabytes with one decimal: 16 800 000 000 bytes give "16.8". A size that can't be
    // read shows "0.0" instead of failing.
    const std::string size = fmt::format("{:.1f}", error ? 0.0 : double(bytes) / 1e9);
    const fs::path normal = file.lexically_normal();
    for (const fs::path& root : mountRoots) {
        const auto inside = below(normal, root.lexically_normal());
        // The path needs at least two components below the root, so the first names a volume and
        // the file lies inside it. Root "/media/ann" and file "/media/ann/Archive/x.img" give
        // "Archive". The first matching root wins.
        if (inside && std::distance(inside->begin(), inside->end()) >= 2)
            return L("{} GB · on “{}”", size, inside->begin()->string());
    }
    // Otherwise the text names the folder holding the file, with home as "~".
    return L("{} GB · {}", size, display(normal.parent_path(), home));
}

} // namespace amb::RestoreImagePlace
