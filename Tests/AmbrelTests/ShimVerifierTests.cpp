/*
 * Tests which bundles ShimVerifier accepts as launchers: a bundle that sits directly in the shim
 * folder or the legacy folder, is not reached through a link, and names the same target
 * identifier, compared with case. isShim checks a bundle path, and verify applies the same check
 * to a running application. RunningApplication::forPid finds a process's bundle through bundleOf,
 * which accepts only an executable directly inside Contents/MacOS of a folder named with .app.
 */
#include "AmbCore/Migration/ShimVerifier.h"
#include "Support/App/LauncherFixture.h"
#include "Support/AppFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

namespace amb {
namespace {

namespace fs = std::filesystem;

class ShimVerifierTest : public ::testing::Test, protected test::LauncherFixture {
protected:
    // Each test starts with one freshly built launcher for com.example.foo.
    void SetUp() override { launcher = builder.build(app("Foo", "com.example.foo")); }

    fs::path launcher;
};

TEST_F(ShimVerifierTest, BundlesOnDiskAndRunningApplicationsPassTheSameChecks)
{
    const fs::path folder = builder.folder;
    const fs::path applications = folder.parent_path();
    fs::create_directories(ShimBuilder::legacyFolder());
    fs::create_directories(folder / "sub");
    fs::copy(launcher, ShimBuilder::legacyFolder() / "Foo.app", fs::copy_options::recursive);
    fs::copy(launcher, folder / "sub" / "Foo.app", fs::copy_options::recursive);
    fs::copy(launcher, applications / "Foo.app", fs::copy_options::recursive);
    fs::create_directories(temp / "real");
    fs::copy(launcher, temp / "real" / "Foo.app", fs::copy_options::recursive);
    fs::create_symlink(temp / "real" / "Foo.app", folder / "Linked.app");
    fs::create_symlink(launcher, folder / "LinkedInside.app");
    // Other.app sits in the right folder but is expected to be refused.
    test::LauncherFixture::plantBundle(folder / "Other.app", "com.example.foo", "com.example.other");

    const struct {
        fs::path bundle;
        std::string bundleID;
        bool accepted;
    } cases[] = {
        {launcher, "com.example.foo", true},
        {launcher, "com.example.bar", false},
        {launcher, "com.example.Foo", false},
        {ShimBuilder::legacyFolder() / "Foo.app", "com.example.foo", true},
        {folder / "sub" / "Foo.app", "com.example.foo", false},
        {applications / "Foo.app", "com.example.foo", false},
        {folder / "Linked.app", "com.example.foo", false},
        {folder / "LinkedInside.app", "com.example.foo", false},
        {folder / "Other.app", "com.example.foo", false},
        {folder / "sub" / ".." / "Foo.app", "com.example.foo", true},
        {folder / "Missing.app", "com.example.foo", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShimVerifier::isShim(c.bundle, c.bundleID, folder), c.accepted) << c.bundle;
        // 4242 is an arbitrary process ID. verify checks only the bundle and returns the given
        // value unchanged.
        const RunningApplication running{4242, c.bundle};
        const auto verified = ShimVerifier::verify(running, c.bundleID, folder);
        EXPECT_EQ(verified.has_value(), c.accepted) << c.bundle;
        if (verified) {
            EXPECT_EQ(*verified, running);
        }
    }
    // An application with no bundle cannot be verified.
    EXPECT_FALSE(ShimVerifier::verify(RunningApplication{4242, std::nullopt}, "com.example.foo", folder));
}

TEST_F(ShimVerifierTest, BothSidesAreResolvedWhenTheApplicationsFolderIsALink)
{
    const fs::path home = temp / "home";
    fs::rename(home / "Applications", temp / "RealApplications");
    // The shim folder now lies behind a link. Both the linked and the real path must be accepted,
    // which needs both sides resolved before they are compared.
    fs::create_symlink(temp / "RealApplications", home / "Applications");
    const fs::path real = temp / "RealApplications" / "Ambrel" / "Foo.app";
    for (const auto& bundle : {launcher, real}) {
        EXPECT_TRUE(ShimVerifier::isShim(bundle, "com.example.foo", builder.folder)) << bundle;
        EXPECT_TRUE(ShimVerifier::verify(RunningApplication{1, bundle}, "com.example.foo", builder.folder)) << bundle;
    }
}

TEST_F(ShimVerifierTest, ARunningLauncherIsFoundFromItsProcess)
{
    const fs::path stub = launcher / "Contents/MacOS/AmbrelShim";
    // The stub is replaced with a sleeping program, so a real process runs from inside the bundle.
    fs::copy_file("/bin/sleep", stub, fs::copy_options::overwrite_existing);
    std::string program = stub.string(), seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, nullptr), 0);

    // The child is killed and reaped before any assertion, so a failed check cannot leave the
    // process running.
    const auto running = RunningApplication::forPid(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(running);
    // The bundle is reported as a canonical path.
    EXPECT_EQ(running->bundleURL, fs::canonical(launcher));
    EXPECT_TRUE(ShimVerifier::verify(*running, "com.example.foo", builder.folder));

    const auto self = RunningApplication::forPid(::getpid());
    ASSERT_TRUE(self);
    // The test process runs from outside any bundle, so it is found but has no bundle.
    EXPECT_FALSE(self->bundleURL);
    // An invalid process ID gives nullopt.
    EXPECT_FALSE(RunningApplication::forPid(-1));
}

TEST(RunningApplication, BundleOfAnExecutable)
{
    const struct {
        std::string executable;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/a/Foo.app/Contents/MacOS/Foo", "/a/Foo.app"},
        {"/a/Foo.app/Contents/MacOS/sub/Foo", std::nullopt},
        {"/a/Foo/Contents/MacOS/Foo", std::nullopt},
        {"/a/.app/Contents/MacOS/Foo", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bundle = RunningApplication::bundleOf(c.executable);
        EXPECT_EQ(bundle ? std::optional<std::string>(bundle->string()) : std::nullopt, c.bundle) << c.executable;
    }
}

} // namespace
} // namespace amb
