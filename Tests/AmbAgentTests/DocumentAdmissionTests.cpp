/*
 * Tests allowedDocument. It takes an absolute document path, root folders and excluded folders. It
 * returns the resolved path when the document lies strictly below a root, outside every exclusion,
 * and not below a hidden folder under its root. Otherwise it returns nothing. The fixture builds
 * real files and symbolic links in a temporary folder, so the cases show that links and dot-dot
 * are resolved before judging. A file that does not exist yet is still admitted.
 */
#include "AmbAgent/Apps/DocumentAdmission.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using DocumentAdmission::allowedDocument;

// The Simulation layout: the guest's share lies inside the home folder's Library, which is excluded, and the
// home folder is a root of its own. A third root lies below a hidden folder.
struct AdmissionFixture {
    test::TempFolder temp;
    fs::path home = temp / "home";
    fs::path share = home / "Library/Shared";
    fs::path hiddenAbove = temp / ".dot/Shared2";
    // The share is listed first even though it lies inside home's excluded Library; the cases show
    // it still admits its own files.
    std::vector<std::string> roots {share.string(), home.string(), hiddenAbove.string()};
    std::vector<std::string> excluded {(home / "Library").string()};

    AdmissionFixture()
    {
        // Each file holds "x"; only where it sits matters.
        for (const fs::path& file : {share / "doc.txt", share / ".hidden/doc.txt", share / "sub/doc.txt",
                                    home / "Library/prefs.plist", home / "docs/a.txt", home / ".config/x",
                                    hiddenAbove / "doc.txt", temp / "outside/secret.txt"})
            test::writeFile(file, "x");
        // link-out points outside every root, link-in into the home root, and share-link gives the
        // share a second path outside the roots.
        fs::create_symlink(temp / "outside/secret.txt", share / "link-out");
        fs::create_symlink(home / "docs/a.txt", share / "link-in");
        fs::create_symlink(share, temp / "share-link");
    }
};

TEST(DocumentAdmission, AdmitsOnlyVisibleDocumentsBelowARootAndOutsideTheExclusions)
{
    const AdmissionFixture f;
    const std::string t = f.temp.path().string();
    struct Case {
        const char* name;
        std::string document;
        std::optional<std::string> admittedAs;
    };
    // Roots themselves are refused; a hidden folder above the root does not count, while one below
    // the root does.
    const std::vector<Case> cases {
        {"in the share", t + "/home/Library/Shared/doc.txt", t + "/home/Library/Shared/doc.txt"},
        {"in a folder of the share", t + "/home/Library/Shared/sub/doc.txt", t + "/home/Library/Shared/sub/doc.txt"},
        {"the share itself", t + "/home/Library/Shared", std::nullopt},
        {"the home folder itself", t + "/home", std::nullopt},
        {"hidden folder below the root", t + "/home/Library/Shared/.hidden/doc.txt", std::nullopt},
        {"hidden folder above the root", t + "/.dot/Shared2/doc.txt", t + "/.dot/Shared2/doc.txt"},
        {"in the excluded Library", t + "/home/Library/prefs.plist", std::nullopt},
        {"elsewhere in the home folder", t + "/home/docs/a.txt", t + "/home/docs/a.txt"},
        {"hidden folder below the home folder", t + "/home/.config/x", std::nullopt},
        {"outside every root", t + "/outside/secret.txt", std::nullopt},
        {"link out of the roots", t + "/home/Library/Shared/link-out", std::nullopt},
        {"link into another root", t + "/home/Library/Shared/link-in", t + "/home/docs/a.txt"},
        {"through a linked root", t + "/share-link/doc.txt", t + "/home/Library/Shared/doc.txt"},
        {"not there yet", t + "/home/Library/Shared/later.txt", t + "/home/Library/Shared/later.txt"},
        {"dot-dot staying inside", t + "/home/Library/Shared/../../docs/./a.txt", t + "/home/docs/a.txt"},
        {"dot-dot leaving", t + "/home/Library/Shared/../../../outside/secret.txt", std::nullopt},
        {"relative", "home/docs/a.txt", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // Compared as optionals, so a refusal must yield nullopt and an admission the exact resolved
    // text.
    for (const Case& c : cases)
        EXPECT_EQ(allowedDocument(c.document, f.roots, f.excluded), c.admittedAs) << c.name;
}

TEST(DocumentAdmission, AnExclusionThatIsTheRootOrHoldsItDoesNotCount)
{
    const AdmissionFixture f;
    const std::string doc = (f.home / "docs/a.txt").string();
    // An exclusion equal to the root, or holding it, is ignored; only one strictly inside the root
    // removes documents.
    EXPECT_EQ(allowedDocument(doc, {f.home.string()}, {f.home.string()}), doc);
    EXPECT_EQ(allowedDocument(doc, {f.home.string()}, {f.temp.path().string()}), doc);
    EXPECT_EQ(allowedDocument(doc, {f.home.string()}, {(f.home / "docs").string()}), std::nullopt);
    // With a trailing slash the root and exclusion texts mean the same folders.
    EXPECT_EQ(allowedDocument(doc, {f.home.string() + "/"}, {(f.home / "docs/").string()}), std::nullopt);
    // With no roots, nothing is admitted.
    EXPECT_EQ(allowedDocument(doc, {}, {}), std::nullopt);
}

} // namespace
} // namespace amb
