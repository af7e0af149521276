/*
 * Runs the Ambrel binary's command-line commands for preparing the virtual Mac as a fixture user,
 * on a host the program treats as unable to run it. Each test checks the exit code, the exact
 * output lines after the first, and what is left in the user's home. The fixture creates a fresh
 * user per test, and `afterBanner` strips the first output line so comparisons start at the
 * command's own output.
 */
#include "ProgramRun.h"

#include "AmbVMTests/RestoreImageFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

// An empty output stays empty instead of building a range from one past the end.
std::vector<std::string> afterBanner(const Finished& run)
{
    return run.lines.empty() ? run.lines : std::vector<std::string>(run.lines.begin() + 1, run.lines.end());
}

// The commands that prepare the virtual Mac, run on this computer (no Apple silicon: Simulation).
class VMCommandProgramTest : public testing::Test {
protected:
    // Google Test builds a new fixture for every test, so each test starts with its own user
    // folder.
    ProgramUser user {""};
    fs::path home() const { return user.folder / "home"; }
};

TEST_F(VMCommandProgramTest, CreateVMRefusesThisHostWithExitCode4)
{
    // Even with an oversized memory request, the reported failure is the host refusal, code 4.
    const Finished run = runAmbrel(user, {"--cli", "create-vm", "--memory-gb", "99999999999999"});
    EXPECT_EQ(run.exitCode, 4) << run.errors;
    EXPECT_EQ(afterBanner(run),
              std::vector<std::string> {"RESULT: FAIL(4) — This computer can’t run the Ambrel virtual Mac, which needs a "
                                        "Mac with Apple silicon; Simulation mode lets you try the flow."});
    // A refused create leaves no VMs folder behind in the home.
    EXPECT_FALSE(fs::exists(home() / ".local/share/Ambrel-dev/VMs"));
}

TEST_F(VMCommandProgramTest, RestoreImageFindsAndChecksASmallImage)
{
    // The image is small, so its size rounds to 0.0 GB in every line that reports it.
    const fs::path image = writeRestoreImage(home() / "Downloads/UniversalMac_27.0_25A123_Restore.ipsw", "27.0", 4096);
    {
        const Finished run = runAmbrel(user, {"--cli", "restore-image"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // The found line gives the full path, the rounded size, and the folder written relative to
        // the home, as "~/Downloads".
        EXPECT_EQ(afterBanner(run), (std::vector<std::string> {"FOUND: " + image.string() + " (0.0 GB · ~/Downloads)",
                                                               "RESULT: OK — 1 restore image file(s) found"}));
    }
    {
        const Finished run = runAmbrel(user, {"--cli", "restore-image", "--check", image.string()});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const auto lines = afterBanner(run);
        // Asserted, not expected, because the checks below index into the first five lines.
        ASSERT_EQ(lines.size(), 5u) << run.errors;
        EXPECT_EQ(lines[0], "IMAGE: macOS 27.0 (25A123) · 0.0 GB");
        EXPECT_EQ(lines[1], "CHECKSUM: no checksum published; the file’s contents were checked");
        EXPECT_EQ(lines[2], "VIRTUALIZATION: not asked (Simulation)");
        // Only the prefix is fixed; the rest of this line varies from run to run.
        EXPECT_TRUE(lines[3].starts_with("USED_FOR_INSTALL: false · ")) << lines[3];
        EXPECT_EQ(lines[4], "RESULT: OK — restore image OK: macOS 27.0 (25A123) · 0.0 GB");
    }
    {
        // A 26.1 image is refused with exit code 1. Only the start of the last line is checked,
        // because the reason follows it.
        const fs::path old = writeRestoreImage(home() / "old.ipsw", "26.1");
        const Finished run = runAmbrel(user, {"--cli", "restore-image", "--check", old.string()});
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        // Guards `back()` below against an empty output.
        ASSERT_FALSE(run.lines.empty());
        EXPECT_TRUE(run.lines.back().starts_with("RESULT: FAIL(1) — restore image refused: Ambrel can’t use this restore "
                                                 "image: "))
            << run.lines.back();
    }
}

TEST_F(VMCommandProgramTest, InstallGuestToolsStagesThePackageInTheSimulatedShare)
{
    const Finished run = runAmbrel(user, {"--cli", "install-guest-tools"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const auto lines = afterBanner(run);
    ASSERT_EQ(lines.size(), 2u) << run.errors;
    const std::string prefix = "GUEST_TOOLS: ";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    // Whatever follows the prefix is taken as the staged package's path.
    const fs::path staged = lines[0].substr(prefix.size());
    EXPECT_EQ(staged.filename(), "Ambrel Guest Tools.pkg");
    // Staged under the development data folder inside the test user's home.
    EXPECT_TRUE(staged.string().starts_with((home() / ".local/share/Ambrel-dev").string())) << staged;
    // The very package the build made.
    const fs::path shipped = fs::path(AMB_AMBREL).parent_path().parent_path() / "share/ambrel/Ambrel Guest Tools.pkg";
    ASSERT_TRUE(fs::is_regular_file(staged));
    // Only the sizes are compared, not the contents.
    EXPECT_EQ(fs::file_size(staged), fs::file_size(shipped));
    EXPECT_EQ(lines[1], "RESULT: OK — in the guest: Finder → My Shared Files → double-click “Ambrel Guest Tools”");
}

} // namespace
} // namespace amb::test
