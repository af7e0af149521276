#include "Ambrel/App/Uninstaller.h"
#include "Ambrel/Launchers/DesktopEntry.h"
#include "Support/App/LauncherFixture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace amb {
namespace {

namespace fs = std::filesystem;
using Kind = UninstallPlan::Item::Kind;

void write(const fs::path& file, const std::string& text = "x")
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A home folder and XDG folders beside it (not inside it), as when $XDG_DATA_HOME points elsewhere.
class UninstallerTest : public ::testing::Test {
protected:
    UninstallerTest()
    {
        fs::create_directories(at.home);
        fs::create_directories(at.dataHome);
    }

    fs::path data(const std::string& rest) const { return at.dataHome / rest; }
    fs::path home(const std::string& rest) const { return at.home / rest; }

    // The trash of the test: moves into a folder of its own, or refuses while `trashRefuses` names the entry.
    Uninstaller::MoveToTrash trash()
    {
        return [this](const fs::path& path) -> std::optional<std::string> {
            if (trashRefuses && *trashRefuses == path)
                return "the trash is full";
            const fs::path into = temp / "Trash" / std::to_string(trashed.size());
            fs::create_directories(into);
            fs::rename(path, into / path.filename());
            trashed.push_back(path);
            return std::nullopt;
        };
    }

    MigratedApp kept(const std::string& name, const std::string& bundleID, const fs::path& shim) const
    {
        return {bundleID, name, "/Apps/" + name + ".app", "/Applications/" + name + ".app", shim.string(), {}};
    }

    test::TempFolder temp;
    Uninstaller::Locations at {temp / "home", temp / "xdg-data", temp / "xdg-config", temp / "xdg-cache", temp / "xdg-state"};
    std::optional<fs::path> trashRefuses;
    std::vector<fs::path> trashed;
};

TEST_F(UninstallerTest, PlanListsEveryLocationInOrderWithKindsLabelsAndAllocatedSizes)
{
    // A sparse disk image: 1 GiB long, one block written.
    const fs::path disk = data("Ambrel/VMs/Main.ambvm/disk.img");
    write(disk);
    ASSERT_EQ(::truncate(disk.c_str(), 1 << 30), 0);
    fs::create_directories(data("Ambrel/VMs/Scratch"));
    write(data("Ambrel/Shared/letter.txt"), std::string(10000, 'a'));
    write(data("Ambrel/state.json"));
    write(data("Ambrel-dev/sim-guest/Shared/copy.txt"), std::string(20000, 'b'));
    write(data("Ambrel-dev/sim-guest/Applications/Tool.app/Contents/Info.plist"));
    write(data("Ambrel-dev/state.json"));
    const fs::path shim = home("Applications/Ambrel/Foo.app");
    test::LauncherFixture::plantBundle(shim, "com.example.foo");
    test::LauncherFixture::plantBundle(home("Applications/Ambrel/Bar.app"), "com.example.other");
    write(home("Applications/Ambrel Apps/.hidden"));
    write(temp / "xdg-config/Ambrel/defaults.json");
    write(temp / "xdg-cache/Ambrel/thumbnails/a");
    write(temp / "xdg-state/AmbrelAgent-dialogs.log", std::string(5000, 'd'));
    write(temp / "xdg-state/someone-else.log");
    write(data("applications/ambrel.desktop"));
    write(data("applications/someone-else.desktop"));

    const auto plan = Uninstaller::plan(at, {kept("Foo", "com.example.foo", shim), kept("Bar", "com.example.bar", home("Applications/Ambrel/Bar.app")),
                                             kept("Gone", "com.example.gone", home("Applications/Ambrel/Gone.app"))});

    const struct {
        fs::path url;
        Kind kind;
        std::string label;
    } expected[] = {
        {disk.parent_path(), Kind::vm, "Virtual Mac “Main”"},
        {data("Ambrel/Shared"), Kind::documents, "Ambrel’s shared folder (copies you chose to open) — moved to the Trash"},
        {data("Ambrel/state.json"), Kind::data, "Ambrel data: state.json"},
        {data("Ambrel/VMs"), Kind::data, "Ambrel virtual Mac folder"},
        {data("Ambrel"), Kind::data, "Ambrel folder"},
        {data("Ambrel-dev/sim-guest/Shared"), Kind::documents,
         "Simulation’s shared folder (copies you chose to open) — moved to the Trash"},
        {data("Ambrel-dev/sim-guest"), Kind::data, "Simulation data: sim-guest"},
        {data("Ambrel-dev/state.json"), Kind::data, "Simulation data: state.json"},
        {data("Ambrel-dev"), Kind::data, "Ambrel-dev folder"},
        {shim, Kind::shim, "Launcher: Foo"},
        {home("Applications/Ambrel"), Kind::shim, "“Ambrel” folder (if empty)"},
        {home("Applications/Ambrel Apps"), Kind::shim, "“Ambrel Apps” folder (if empty)"},
        {temp / "xdg-config/Ambrel", Kind::preferences, "Preferences"},
        {temp / "xdg-cache/Ambrel", Kind::preferences, "Caches"},
        {temp / "xdg-state/AmbrelAgent-dialogs.log", Kind::preferences, "Dialog text log"},
        {data("applications/ambrel.desktop"), Kind::preferences, "Desktop entry"},
    };
    ASSERT_EQ(plan.items.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.items[i].url, expected[i].url);
        EXPECT_EQ(plan.items[i].kind, expected[i].kind);
        EXPECT_EQ(plan.items[i].label, expected[i].label);
    }

    const auto& vm = plan.items[0];
    EXPECT_GE(vm.bytes, 512u);
    EXPECT_LT(vm.bytes, std::uint64_t(1) << 20) << "a sparse image counts only its blocks";
    EXPECT_EQ(plan.vmBytes(), vm.bytes);
    for (std::size_t i : {3, 4, 8, 10, 11})
        EXPECT_EQ(plan.items[i].bytes, 0u) << plan.items[i].label;
    EXPECT_EQ(plan.items[5].bytes + plan.items[6].bytes, Uninstaller::allocatedSize(data("Ambrel-dev/sim-guest")))
        << "the guest's copies count once";
    EXPECT_GE(plan.items[5].bytes, 20000u);
    EXPECT_EQ(plan.totalBytes(), Uninstaller::allocatedSize(data("Ambrel")) + Uninstaller::allocatedSize(data("Ambrel-dev"))
                                     + plan.items[9].bytes + plan.items[12].bytes + plan.items[13].bytes + plan.items[14].bytes
                                     + plan.items[15].bytes);
    EXPECT_GE(plan.items[14].bytes, 5000u) << "the dialog log counts its blocks";
}

TEST_F(UninstallerTest, RunRemovesEverythingOfOursAndTrashesCopiesAndLaunchers)
{
    write(data("Ambrel/VMs/Main.ambvm/disk.img"));
    write(data("Ambrel/VMs/Scratch/left-over"));
    write(data("Ambrel/Shared/letter.txt"));
    write(data("Ambrel-dev/sim-guest/Shared/copy.txt"));
    write(data("Ambrel-dev/state.json"));
    const fs::path shim = home("Applications/Ambrel/Foo.app");
    test::LauncherFixture::plantBundle(shim, "com.example.foo");
    const fs::path launcherEntry = data("applications") / DesktopEntry::fileName(shim);
    write(launcherEntry);
    write(home("Applications/Ambrel Apps/Mine.txt"));
    write(temp / "xdg-config/Ambrel/defaults.json");
    write(temp / "xdg-state/AmbrelAgent-dialogs.log");
    write(temp / "xdg-state/someone-else.log");
    write(data("applications/ambrel.desktop"));
    write(data("applications/someone-else.desktop"));
    const std::string mimeApps = "[Default Applications]\ntext/plain=editor.desktop\nx-scheme-handler/ambrel=ambrel.desktop\n"
                                 "x-scheme-handler/other=ambrel.desktop\n[Added Associations]\ntext/plain=viewer.desktop;\n";
    write(temp / "xdg-config/mimeapps.list", mimeApps);

    const auto plan = Uninstaller::plan(at, {kept("Foo", "com.example.foo", shim)});
    const auto lines = Uninstaller::run(plan, at, trash());

    EXPECT_EQ(lines.size(), plan.items.size() - 1) << "the legacy launcher folder holds a file: no line";
    for (const auto& line : lines)
        EXPECT_EQ(line.rfind("removed ", 0), 0u) << line;
    EXPECT_EQ(trashed, (std::vector<fs::path>{data("Ambrel/Shared"), data("Ambrel-dev/sim-guest/Shared"), shim}));
    EXPECT_TRUE(fs::exists(temp / "Trash/0/Shared/letter.txt"));
    EXPECT_TRUE(fs::exists(temp / "Trash/1/Shared/copy.txt"));
    for (const fs::path& gone : {data("Ambrel"), data("Ambrel-dev"), home("Applications/Ambrel"), temp / "xdg-config/Ambrel",
                                 temp / "xdg-state/AmbrelAgent-dialogs.log", data("applications/ambrel.desktop"), launcherEntry})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    EXPECT_TRUE(fs::exists(temp / "xdg-state/someone-else.log"));
    EXPECT_TRUE(fs::exists(home("Applications/Ambrel Apps/Mine.txt"))) << "a launcher folder with a visible file stays";
    EXPECT_TRUE(fs::exists(data("applications/someone-else.desktop")));
    EXPECT_EQ(read(temp / "xdg-config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\nx-scheme-handler/other=ambrel.desktop\n[Added Associations]\n"
              "text/plain=viewer.desktop;\n");
}

TEST_F(UninstallerTest, LinkedDataFolderIsOneLinkItemAndItsTargetStays)
{
    write(temp / "elsewhere/VMs/Big.ambvm/disk.img");
    write(temp / "elsewhere/state.json");
    fs::create_symlink(temp / "elsewhere", data("Ambrel"));

    const auto plan = Uninstaller::plan(at, {});
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0],
              (UninstallPlan::Item{data("Ambrel"), "Ambrel folder link (only the link is removed; its target stays)", 0, Kind::link}));

    EXPECT_EQ(Uninstaller::run(plan, at, trash()),
              std::vector<std::string>{"removed Ambrel folder link (only the link is removed; its target stays)"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(data("Ambrel"))));
    EXPECT_TRUE(fs::exists(temp / "elsewhere/VMs/Big.ambvm/disk.img"));
    EXPECT_TRUE(fs::exists(temp / "elsewhere/state.json"));
}

TEST_F(UninstallerTest, EntriesChangedSincePlanningAreSkippedAndNotFollowed)
{
    write(data("Ambrel/state.json"));
    write(data("Ambrel/logs/today.log"));
    write(data("Ambrel/cache.bin"));
    write(temp / "xdg-state/AmbrelAgent-dialogs.log");
    write(temp / "canary/precious.txt", "keep me");
    const auto plan = Uninstaller::plan(at, {});

    fs::remove(data("Ambrel/state.json"));
    fs::create_symlink(temp / "canary", data("Ambrel/state.json"));
    fs::remove_all(data("Ambrel/logs"));
    fs::create_symlink(temp / "canary", data("Ambrel/logs"));
    fs::remove(temp / "xdg-state/AmbrelAgent-dialogs.log");
    fs::create_symlink(temp / "canary/precious.txt", temp / "xdg-state/AmbrelAgent-dialogs.log");

    const auto lines = Uninstaller::run(plan, at, trash());
    EXPECT_EQ(lines, (std::vector<std::string>{"removed Ambrel data: cache.bin",
                                               "skipped Ambrel data: logs (changed since planning)",
                                               "skipped Ambrel data: state.json (changed since planning)",
                                               "removed Ambrel folder",
                                               "skipped Dialog text log (changed since planning)"}));
    EXPECT_EQ(read(temp / "canary/precious.txt"), "keep me");
}

TEST_F(UninstallerTest, AShareTheTrashRefusesKeepsTheFoldersThatHoldIt)
{
    for (const std::string& folder : {std::string("Ambrel/Shared"), std::string("Ambrel-dev/sim-guest/Shared")}) {
        SCOPED_TRACE(folder);
        fs::remove_all(at.dataHome);
        write(data(folder + "/copy.txt"));
        write(data("Ambrel/state.json"));
        write(data("Ambrel-dev/state.json"));
        trashRefuses = data(folder);

        const auto plan = Uninstaller::plan(at, {});
        const auto lines = Uninstaller::run(plan, at, trash());

        EXPECT_TRUE(fs::exists(data(folder + "/copy.txt")));
        EXPECT_FALSE(fs::exists(data("Ambrel/state.json")));
        EXPECT_FALSE(fs::exists(data("Ambrel-dev/state.json")));
        std::size_t kept = 0;
        for (const auto& line : lines)
            if (line.find(": it holds copies not moved to the Trash") != std::string::npos)
                ++kept;
        EXPECT_EQ(kept, folder.find("sim-guest") == std::string::npos ? 1u : 2u) << ::testing::PrintToString(lines);
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find(": the trash is full") != std::string::npos; }),
                  lines.end());
    }
}

TEST_F(UninstallerTest, NothingToRemoveAndItemsOutsideOurLocations)
{
    const auto empty = Uninstaller::plan(at, {});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(Uninstaller::run(empty, at, trash()).empty());

    write(home("Documents/mine.txt"));
    const UninstallPlan foreign {{{home("Documents/mine.txt"), "Mine", 1, Kind::data}, {home("Documents"), "Docs", 0, Kind::documents}}};
    EXPECT_TRUE(Uninstaller::run(foreign, at, trash()).empty());
    EXPECT_TRUE(fs::exists(home("Documents/mine.txt")));
    EXPECT_TRUE(trashed.empty());
}

TEST_F(UninstallerTest, LocationTestStandardizesPaths)
{
    const struct {
        fs::path url;
        bool inside;
    } cases[] = {
        {data("Ambrel"), true},
        {data("Ambrel/VMs/a.ambvm"), true},
        {data("Ambrel-dev//sim-guest/./Shared"), true},
        {data("AmbrelX"), false},
        {data("Ambrel/../Other"), false},
        {data("Other/../Ambrel/state.json"), true},
        {home("Applications/Ambrel Apps/Foo.app"), true},
        {home("Applications/Foo.app"), false},
        {temp / "xdg-config/Ambrel/defaults.json", true},
        {temp / "xdg-config/mimeapps.list", false},
        {temp / "xdg-cache/Ambrel", true},
        {temp / "xdg-state/AmbrelAgent-dialogs.log", true},
        {temp / "xdg-state/AmbrelAgent-dialogs.log.old", false},
        {temp / "xdg-state", false},
        {data("applications/ambrel.desktop"), true},
        {data("applications/other.desktop"), false},
        {home(".local/share/Ambrel"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Uninstaller::isUnderAmbrelLocations(c.url, at), c.inside) << c.url;
}

TEST_F(UninstallerTest, EntryTestsAndSizesFollowNoLink)
{
    write(temp / "file", std::string(8192, 'z'));
    fs::create_symlink(temp / "file", temp / "link");
    fs::create_directories(temp / "tree/.hidden");
    write(temp / "tree/.hidden/a", std::string(8192, 'z'));
    fs::create_symlink(temp / "file", temp / "tree/link");
    fs::create_symlink(temp.path(), temp / "tree/loop");

    EXPECT_TRUE(Uninstaller::isRealEntry(temp / "file"));
    EXPECT_FALSE(Uninstaller::isRealEntry(temp / "link"));
    EXPECT_FALSE(Uninstaller::isRealEntry(temp / "missing"));
    EXPECT_TRUE(Uninstaller::isSymlink(temp / "link"));
    EXPECT_FALSE(Uninstaller::isSymlink(temp / "file"));
    EXPECT_FALSE(Uninstaller::isSymlink(temp / "missing"));
    EXPECT_EQ(Uninstaller::allocatedSize(temp / "tree"), Uninstaller::allocatedSize(temp / "file"))
        << "the hidden file counts, the links and what they lead to do not";
    EXPECT_EQ(Uninstaller::allocatedSize(temp / "missing"), 0u);
}

} // namespace
} // namespace amb
