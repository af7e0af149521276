/*
 * Tests the shared-folder settings: adding turns the defaults into an explicit list, refusals
 * leave the settings untouched, links are refused or dropped later, and changes are refused while
 * kept apps run. The fixture creates the folders under the test home and installs a
 * `SharingBackend` as the simulation. `handed` therefore records every folder list the model
 * applies, and the last entry is what the guest currently has.
 */
#include "ModelFixture.h"
#include "SharingBackend.h"

#include "AmbCore/Support/SafePaths.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

class SharedFolderSettingsTest : public ::testing::Test {
protected:
    SharedFolderSettingsTest()
    {
        // The defaults, two folders whose last component is the same, and a hidden one and a
        // Library one for the refusals; "Music" is left out so that adding it is refused.
        for (const char* name : {"Documents", "Desktop", "Downloads", "Projects", "Work/Projects", ".ssh", "Library/Mail"})
            fs::create_directories(home / name);
        fs::create_directories(fixture.root / "share");
        // Has to be in place before `fixture.make()`, because the model applies the folders as
        // soon as it starts.
        fixture.simulation = backend;
    }
    std::vector<std::string> hostPaths(const std::vector<SharedFolder>& entries)
    {
        std::vector<std::string> paths;
        for (const auto& entry : entries)
            paths.push_back(entry.hostPath);
        return paths;
    }
    // Sends the path through `SafePaths::resolvedPath`, the form the handed entries are expected
    // to take.
    std::string at(const char* name) const { return SafePaths::resolvedPath((home / name).string()); }

    ModelFixture fixture;
    fs::path home = Folders::home();
    // Declared after `fixture`, so `fixture.root` already exists when the backend is built.
    std::shared_ptr<SharingBackend> backend = std::make_shared<SharingBackend>(fixture.root / "share");
};

TEST_F(SharedFolderSettingsTest, AddingTurnsTheDefaultsIntoAListAndKeepsNamesStable)
{
    const auto model = fixture.make();
    // Before any change the settings hold no list, and the user's folders are the defaults derived
    // from the home folder.
    EXPECT_FALSE(model->state->settings.sharedFolders);
    EXPECT_EQ(model->userSharedFolders(), SharedFolders::defaultPaths(home));
    ASSERT_FALSE(backend->handed.empty()) << "the start applies the folders";
    EXPECT_EQ(hostPaths(backend->handed.back()), (std::vector<std::string>{at("Documents"), at("Desktop"), at("Downloads")}));

    // The first addition writes the three defaults plus Projects, giving 4; "Desktop/../Documents"
    // names Documents again, so it is accepted with no change.
    EXPECT_EQ(model->addSharedFolder(home / "Projects"), std::nullopt);
    EXPECT_EQ(model->state->settings.sharedFolders->size(), 4u);
    EXPECT_EQ(model->addSharedFolder(home / "Desktop/../Documents"), std::nullopt) << "the same folder";
    EXPECT_EQ(model->state->settings.sharedFolders->size(), 4u);
    EXPECT_EQ(model->addSharedFolder(home / "Work/Projects"), std::nullopt);
    const auto names = *model->state->settings.sharedFolderNames;
    // Both folders end in "Projects", yet they must be given different share names.
    EXPECT_NE(names.at(at("Projects")), names.at(at("Work/Projects"))) << "same last component, distinct names";
    EXPECT_EQ(model->addSharedFolder(home / "Music"), SharedFolders::Rejection::notAFolder);

    // Going back to the defaults drops the list but keeps the pinned names. Removing Documents
    // afterwards writes the two remaining defaults as an explicit list.
    model->useDefaultFolders();
    EXPECT_FALSE(model->state->settings.sharedFolders);
    EXPECT_EQ(*model->state->settings.sharedFolderNames, names) << "name pins stay";
    model->removeSharedFolder(model->userSharedFolders().front());
    EXPECT_EQ(*model->state->settings.sharedFolders,
              (std::vector<std::string>{(home / "Desktop").string(), (home / "Downloads").string()}));
}

TEST_F(SharedFolderSettingsTest, RefusalsSayWhyAndChangeNothing)
{
    const auto model = fixture.make();
    const struct {
        fs::path folder;
        SharedFolders::Rejection reason;
    } cases[] = {
        {home / ".ssh", SharedFolders::Rejection::hidden},
        {home / "Library/Mail", SharedFolders::Rejection::library},
        {"/usr", SharedFolders::Rejection::system},
        {model->backend()->sharedFolder(), SharedFolders::Rejection::ambrelData},
    };
    // Each refusal reports its own reason and leaves the settings without a list.
    for (const auto& c : cases) {
        EXPECT_EQ(model->addSharedFolder(c.folder), c.reason) << c.folder;
        EXPECT_FALSE(model->state->settings.sharedFolders) << c.folder;
    }
    EXPECT_EQ(AppModel::rejectionText(SharedFolders::Rejection::hidden),
              "Hidden folders can’t be shared with the virtual Mac.");
}

// A share follows its path: a folder that is a link, or becomes one later, would share wherever it leads.
TEST_F(SharedFolderSettingsTest, AFolderReachedThroughALinkIsRefusedAndLaterDropped)
{
    fs::create_directories(home / "Real/Inside");
    // "Linked" is itself a link, while "Via/Inside" goes through a link in a parent folder; both
    // are refused as not a folder.
    fs::create_symlink(home / "Projects", home / "Linked");
    fs::create_symlink(home / "Real", home / "Via");
    const auto model = fixture.make();
    EXPECT_EQ(model->addSharedFolder(home / "Linked"), SharedFolders::Rejection::notAFolder);
    EXPECT_EQ(model->addSharedFolder(home / "Via/Inside"), SharedFolders::Rejection::notAFolder);
    EXPECT_FALSE(model->state->settings.sharedFolders);

    // Documents swapped for a link to a private folder after it was shared.
    fs::rename(home / "Documents", home / "Documents.old");
    // Documents is now a link to the hidden folder, so applying again hands only Desktop and
    // Downloads.
    fs::create_symlink(home / ".ssh", home / "Documents");
    model->applySharedFolders();
    EXPECT_EQ(hostPaths(backend->handed.back()), (std::vector<std::string>{at("Desktop"), at("Downloads")}));
}

TEST_F(SharedFolderSettingsTest, RemovingWhileKeptAppsRunIsRefused)
{
    const auto model = fixture.make();
    // A kept app launched through the session makes `runningBundleIDs` non-empty. Removing a
    // folder and going back to the defaults are then both refused, each with its own message, and
    // no list is written.
    await(model->session()->launch({false, "com.example.foo", {}}, {"com.example.foo"}, nullptr, "Foo", true));
    ASSERT_FALSE(model->session()->runningBundleIDs().empty());
    model->removeSharedFolder((home / "Documents").string());
    EXPECT_FALSE(model->state->settings.sharedFolders);
    EXPECT_EQ(model->lastError.get(), "Quit your kept apps first — one of them may have a document open in this folder.");
    model->useDefaultFolders();
    EXPECT_EQ(model->lastError.get(), "Quit your kept apps first — one of them may have a document open in a shared folder.");
}

} // namespace
} // namespace amb::test
