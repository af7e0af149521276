// Documents a launcher hands over that lie outside every shared folder: one question, then the folders shared
// or copies made (on a worker) in the application's share.
#include "Ambrel/App/AppModel.h"

#include "AmbCore/Support/Folders.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Background.h"
#include "Ambrel/Sharing/OutsideDocuments.h"
#include "Ambrel/Sharing/SharedFolderLinks.h"

#include <algorithm>
#include <set>

namespace amb {
namespace fs = std::filesystem;

QCoro::Task<std::optional<std::vector<fs::path>>> AppModel::resolveOutside(std::vector<fs::path> files,
                                                                          std::string appName)
{
    // An open question or an empty list returns nothing at once and leaves the flag as it was.
    if (askingAboutFolders || files.empty())
        co_return std::nullopt;
    askingAboutFolders = true;

    // The set removes duplicate parent folders and sorts them; for example, three files in two
    // folders give two entries.
    std::set<std::string> folders;
    for (const auto& file : files)
        folders.insert(file.parent_path().string());
    const fs::path home = Folders::home();
    const auto protectedPaths = protectedFolders();
    // Sharing is offered only if every folder gets no rejection, so a single rejected folder
    // leaves copying as the only choice.
    const bool canShare = std::ranges::all_of(folders, [&](const std::string& folder) {
        return !SharedFolders::rejection(folder, home, protectedPaths,
                                         [&home](const std::string& path) { return SharedFolderLinks::isPlainFolder(path, home); });
    });

    OutsideQuestion question;
    question.canShare = canShare;
    question.message = files.size() == 1
        ? L("“{}” is in a folder the virtual Mac can’t use yet", files.front().filename().string())
        : L("{} documents are in folders the virtual Mac can’t use yet", files.size());
    // With one folder the text is that folder; with several it is the sorted list joined by
    // commas, e.g. "/a, /b".
    std::string folderText = files.front().parent_path().string();
    if (folders.size() > 1) {
        folderText.clear();
        for (const auto& folder : folders)
            folderText += (folderText.empty() ? "" : ", ") + folder;
    }
    question.informativeText = canShare
        ? L("To let {} work on the original, let the virtual Mac use the folder “{}” — it stays shared until you "
            "remove it in Settings. Or open a copy: your changes then stay in the copy, in Ambrel’s “Copies” folder.",
            appName, folderText)
        : L("This folder can’t be shared with the virtual Mac. You can open a copy instead: your changes then stay in "
            "the copy, in Ambrel’s “Copies” folder.");

    // With no question hook set, the answer counts as cancel.
    const OutsideAnswer answer = askAboutOutside ? askAboutOutside(question) : OutsideAnswer::cancel;
    switch (answer) {
    case OutsideAnswer::useThisFolder:
        // A useThisFolder answer when sharing is impossible falls through to the empty return
        // below.
        if (canShare) {
            for (const auto& folder : folders)
                addSharedFolder(folder);
            askingAboutFolders = false;
            // The originals are returned unchanged, since their folders are now shared.
            co_return files;
        }
        break;
    case OutsideAnswer::openACopy: {
        // The flag stays up while copying: a second launch must not stack a second question meanwhile.
        auto copies = co_await copyIntoShare(std::move(files));
        askingAboutFolders = false;
        co_return copies;
    }
    case OutsideAnswer::cancel:
        break;
    }
    askingAboutFolders = false;
    co_return std::nullopt;
}

QCoro::Task<std::vector<fs::path>> AppModel::copyIntoShare(std::vector<fs::path> files)
{
    // The copies go into the backend's shared folder; the copying itself runs on a worker.
    const fs::path share = backend()->sharedFolder();
    auto copy = [files = std::move(files), share, home = Folders::home()] {
        return OutsideDocuments::copyIntoShare(files, share, home);
    };
    const auto result = co_await background(copy);
    // Skipped items only raise a message; the copies that were made still count.
    if (result.skippedSome) {
        const std::string text =
            L("Some items can’t be copied into the virtual Mac (folders, hidden files or files from your Library).");
        fail(text);
    }
    // A failure returns an empty list, whatever result.copies holds.
    if (result.failure) {
        const std::string text = L("Could not copy the document: ") + *result.failure;
        fail(text);
        co_return std::vector<fs::path>{};
    }
    // When nothing was copied, there is no note and no reveal.
    if (result.copies.empty())
        co_return std::vector<fs::path>{};
    note(L("Opened copies in {}.", result.folder.string()));
    if (revealFiles)
        revealFiles(result.copies);
    co_return result.copies;
}

} // namespace amb
