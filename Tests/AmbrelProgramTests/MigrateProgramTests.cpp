/*
 * Runs a headless `--migrate` against a menu fixture app for a private user and checks what it
 * leaves behind. A successful run must leave a launcher with the shim, one desktop entry that
 * passes `desktop-file-validate`, the bundle id in the state file and no staged copy. A failed run
 * must report why and leave no launcher. In both cases no process carrying the user's HOME may
 * still be running. The fixture skips every test when AMB_TEST_DISPLAY is unset, because the agent
 * needs that display.
 */
#include "ProgramRun.h"

#include "Support/AppFixtures.h"
#include "Support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// One identifier shared by the app fixture and the staged-copy and state-file checks.
const std::string bundleID = "com.example.menus";

std::string testDisplay()
{
    const char* display = std::getenv("AMB_TEST_DISPLAY");
    // An unset variable gives an empty name, which `SetUp` treats as a reason to skip.
    return display ? display : "";
}

// Processes that run with the user's home: the program's own children, the agent among them.
std::vector<pid_t> processesOf(const ProgramUser& user)
{
    // Matches the exact HOME entry, so only processes started for this private user count.
    const std::string home = "HOME=" + (user.folder / "home").string();
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only /proc entries that are all digits are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        // The environment is NUL-separated; an unreadable or vanished process reads as no
        // variables and is skipped.
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == home)
                found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

bool hasLine(const Finished& run, const std::string& prefix)
{
    // True when any output line begins with `prefix`.
    return std::any_of(run.lines.begin(), run.lines.end(), [&](const auto& line) { return line.starts_with(prefix); });
}

class MigrateProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The `user` member is already built by this point; only the test body is skipped.
        if (testDisplay().empty())
            GTEST_SKIP() << "the agent needs AMB_TEST_DISPLAY";
    }
    ProgramUser user {testDisplay()};
    // The user's XDG data folder, inside the private home.
    fs::path data() const { return user.folder / "home/.local/share"; }
};

// The headless keep of a real app: kept in the Simulation guest, a valid desktop entry for its launcher, the
// staged copy gone and the agent stopped before the program ends.
TEST_F(MigrateProgramTest, KeepsAnAppAndExitsZero)
{
    const fs::path app = makeMenuApp(user.folder / "apps/Menus.app", bundleID);
    const Finished run = runAmbrel(user, {"--migrate", app.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.lines.empty()) << run.errors;
    EXPECT_EQ(run.lines.front(), "Ambrel headless migrate: Menus [unknown] backend=Simulation");
    EXPECT_TRUE(hasLine(run, "  Migrated Menus → guest ")) << run.errors;

    const fs::path launcher = user.folder / "home/Applications/Ambrel/Menus.app";
    EXPECT_TRUE(fs::exists(launcher / "Contents/MacOS/AmbrelShim"));
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(data() / "applications"))
        if (entry.path().extension() == ".desktop")
            entries.push_back(entry.path());
    // Exactly one desktop entry: the keep must not write duplicates.
    ASSERT_EQ(entries.size(), 1u);
    // A restricted PATH keeps the validator from running other tools on the test machine.
    const auto validated = runProgram("/usr/bin/desktop-file-validate", {entries.front().string()}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    // The entry must start the launcher's shim, not the app inside the guest.
    EXPECT_NE(readFile(entries.front()).find((launcher / "Contents/MacOS/AmbrelShim").string()), std::string::npos);

    EXPECT_FALSE(fs::exists(data() / "Ambrel-dev/sim-guest/Shared/Migrate" / bundleID));
    EXPECT_NE(readFile(user.stateFile()).find(bundleID), std::string::npos);
    // Checked after the run returned, so the agent must already be gone by then.
    EXPECT_TRUE(processesOf(user).empty());
}

TEST_F(MigrateProgramTest, AnAppThatCannotBeKeptExitsOneWithTheReason)
{
    // No identifier means the bundle's property list has no CFBundleIdentifier key, which the keep
    // rejects.
    const fs::path app = makeMenuApp(user.folder / "apps/Menus.app", std::nullopt);
    const Finished run = runAmbrel(user, {"--migrate", app.string()});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_TRUE(hasLine(run, "  Could not keep Menus: ")) << run.errors;
    EXPECT_FALSE(fs::exists(user.folder / "home/Applications/Ambrel/Menus.app"));
    EXPECT_TRUE(processesOf(user).empty());
}

} // namespace
} // namespace amb::test
