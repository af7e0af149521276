// The user's shared folders: the list in the settings, the rules that refuse folders, and the backend and
// quarantine watcher that follow the list.
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Support/Folders.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbCore/Support/Localization.h"
#include "AmbCore/Support/SafePaths.h"
#include "Ambrel/Sharing/ShareQuarantine.h"
#include "Ambrel/Sharing/SharedFolderLinks.h"

#include <algorithm>

namespace amb {
namespace fs = std::filesystem;
namespace {

// Builds the folder test handed to SharedFolders. The home folder is read once, when the test is
// made, and captured, so every path one test checks is judged against the same home.
SharedFolders::FolderTest plainFolders()
{
    return [home = Folders::home()](const std::string& path) { return SharedFolderLinks::isPlainFolder(path, home); };
}

} // namespace

std::vector<std::string> AppModel::userSharedFolders() const
{
    // Only a missing list falls back to the defaults derived from the home folder. A stored empty
    // list stays empty.
    if (const auto& folders = state.get().settings.sharedFolders)
        return *folders;
    return SharedFolders::defaultPaths(Folders::home());
}

std::vector<std::string> AppModel::protectedFolders() const
{
    // Example: a VM root of /x/VMs/Mac protects /x/VMs/Mac, /x/VMs/Shared, /x/VMs/RestoreImages
    // and the backend's own shared folder.
    const fs::path root = vmRoot();
    return {root.string(), (root.parent_path() / "Shared").string(), (root.parent_path() / "RestoreImages").string(),
            backend()->sharedFolder().string()};
}

std::vector<SharedFolder> AppModel::userShareEntries() const
{
    auto list = SharedFolders::entries(userSharedFolders(), backend()->sharedFolder(),
                                       state.get().settings.sharedFolderNames.value_or(std::map<std::string, std::string>{}),
                                       protectedFolders(), Folders::home(), plainFolders());
    // Only the entries after the first are returned as the user's share list. The erase relies on
    // entries() yielding at least one entry.
    list.erase(list.begin());
    return list;
}

std::optional<SharedFolders::Rejection> AppModel::addSharedFolder(const fs::path& url)
{
    // A refused folder returns its reason and changes nothing.
    if (auto rejection = SharedFolders::rejection(url.string(), Folders::home(), protectedFolders(), plainFolders()))
        return rejection;
    // The resolved form is what is stored and compared, so duplicates are found on resolved paths.
    const std::string path = SafePaths::resolvedPath(url.string());
    auto folders = userSharedFolders();
    // A folder already in the list counts as success, with nothing saved or applied.
    if (std::ranges::find(folders, path) != folders.end())
        return std::nullopt;
    folders.push_back(path);
    // The list is stored and saved before it is applied, so the backend and watcher follow the
    // saved list.
    state.modify([&](PersistedState& s) { s.settings.sharedFolders = std::move(folders); });
    save();
    applySharedFolders();
    return std::nullopt;
}

void AppModel::removeSharedFolder(const std::string& path)
{
    // Removal is refused while any kept app runs. The error is reported and the list stays as it
    // was.
    if (!session_->runningBundleIDs().empty()) {
        const std::string text = L("Quit your kept apps first — one of them may have a document open in this folder.");
        fail(text);
        return;
    }
    auto folders = userSharedFolders();
    // Every occurrence is removed. Saving also turns a default list into a stored one, even when
    // the path was not in it.
    std::erase(folders, path);
    state.modify([&](PersistedState& s) { s.settings.sharedFolders = std::move(folders); });
    save();
    applySharedFolders();
}

void AppModel::useDefaultFolders()
{
    if (!session_->runningBundleIDs().empty()) {
        const std::string text = L("Quit your kept apps first — one of them may have a document open in a shared folder.");
        fail(text);
        return;
    }
    // With the optional reset, userSharedFolders falls back to the defaults.
    state.modify([](PersistedState& s) { s.settings.sharedFolders.reset(); });
    save();
    applySharedFolders();
}

std::string AppModel::rejectionText(SharedFolders::Rejection rejection) { return SharedFolders::text(rejection); }

void AppModel::applySharedFolders()
{
    const auto entries = userShareEntries();
    auto names = state.get().settings.sharedFolderNames.value_or(std::map<std::string, std::string>{});
    bool recorded = false;
    for (const auto& entry : entries)
        recorded |= names.emplace(entry.hostPath, entry.name).second;
    if (recorded) {
        state.modify([&](PersistedState& s) { s.settings.sharedFolderNames = std::move(names); });
        save();
    }
    backend()->setUserFolders(entries);
    updateQuarantineWatch();
}

void AppModel::updateQuarantineWatch()
{
    // The watcher runs only for a real, running session. It is made on first need and only stopped
    // otherwise, so it is reused when the session runs again.
    if (!isSimulation.get() && session_->isRunning()) {
        if (!shareQuarantine_)
            shareQuarantine_ = std::make_unique<ShareQuarantine>();
        std::vector<fs::path> paths;
        for (const auto& entry : userShareEntries())
            paths.emplace_back(entry.hostPath);
        shareQuarantine_->start(paths);
    } else if (shareQuarantine_) {
        shareQuarantine_->stop();
    }
}

} // namespace amb
