/*
 * Decides which document paths an app may be handed. allowedDocument resolves the path and tries
 * each root in order. It returns the resolved path for the first root under which the document has
 * no hidden component and falls under no exclusion that applies to that root.
 */
#include "AmbAgent/Apps/DocumentAdmission.h"

#include "AmbCore/Support/SafePaths.h"

#include <algorithm>

namespace amb::DocumentAdmission {
namespace {

std::string asFolderPrefix(const std::string& folder)
{
    // For example "/r" becomes "/r/", so "/rb/x" does not count as under "/r"; a root of "/" stays
    // "/".
    return folder.ends_with('/') ? folder : folder + "/";
}

bool hasHiddenComponent(std::string_view below)
{
    const auto pieces = SafePaths::pathComponents(below);
    // Only the part below the root is checked: with root "/r", "/r/.git/x" is refused, while a
    // root that lies inside a hidden folder is still allowed.
    return std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return piece.starts_with('.'); });
}

bool excludedUnder(const std::string& document, const std::string& root, const std::vector<std::string>& excluded)
{
    for (const std::string& exclusion : excluded) {
        const std::string resolved = SafePaths::resolvedPath(exclusion);
        if (!document.starts_with(asFolderPrefix(resolved)))
            continue;
        // An exclusion that holds the root would otherwise shut the whole root.
        if (resolved == root || root.starts_with(resolved + "/"))
            continue;
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> allowedDocument(const std::string& path, const std::vector<std::string>& roots,
                                           const std::vector<std::string>& excluded)
{
    if (!path.starts_with('/'))
        return std::nullopt;
    const std::string document = SafePaths::resolvedPath(path);
    for (const std::string& root : roots) {
        const std::string resolvedRoot = SafePaths::resolvedPath(root);
        // The prefix ends in "/", so the root itself is never admitted, only paths strictly below
        // it.
        if (!document.starts_with(asFolderPrefix(resolvedRoot)))
            continue;
        if (hasHiddenComponent(std::string_view(document).substr(resolvedRoot.size())))
            continue;
        if (excludedUnder(document, resolvedRoot, excluded))
            continue;
        return document;
    }
    return std::nullopt;
}

} // namespace amb::DocumentAdmission
