/*
 * Builds the sample list that the favourites offer shows in a review run.
 */
#include "Ambrel/App/PreviewDockOffer.h"

#include <algorithm>
#include <filesystem>

namespace amb {

std::vector<MigratedApp> previewDockOffer(const std::vector<MigratedApp>& kept, Timestamp now)
{
    constexpr std::size_t shown = 4;
    if (!kept.empty())
        return {kept.begin(), kept.begin() + std::ptrdiff_t(std::min(kept.size(), shown))};
    std::vector<MigratedApp> samples;
    for (const char* path :
         {"/System/Applications/TextEdit.app", "/System/Applications/Chess.app", "/System/Applications/Stickies.app"}) {
        const std::filesystem::path bundle(path);
        // "/System/Applications/Chess.app" gives the id "preview.Chess.app" and the name "Chess",
        // the path for the next three fields, and `now`.
        samples.push_back({"preview." + bundle.filename().string(), bundle.stem().string(), path, path, path, now});
    }
    return samples;
}

} // namespace amb
