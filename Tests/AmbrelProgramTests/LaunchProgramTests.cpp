#include "ProgramRun.h"

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/LaunchURL.h"
#include "AmbCore/Model/StateStore.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "AmbCore/Support/Folders.h"
#include "Ambrel/Launchers/ShimBuilder.h"
#include "Support/AppFixtures.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace amb::test {
namespace {
namespace fs = std::filesystem;

const std::string appID = "com.example.doc";

std::vector<std::string> lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A user with one kept app (installed in the Simulation guest, its launcher built from the stub) whose program
// writes the documents it was opened with, one launch a line, then ends.
struct KeptAppUser {
    XvfbServer server {220, 239};
    ProgramUser user {server.name()};
    fs::path home = user.folder / "home";
    fs::path report = user.folder / "opened.txt";
    fs::path launcher;
    Folders::ScopedRoot scoped {user.folder.path()};

    KeptAppUser()
    {
        const std::string script = "#!/bin/sh\necho \"launch:$*\" >> '" + report.string() + "'\n";
        const auto plist = xmlPlist({{"CFBundleIdentifier", appID}, {"CFBundleExecutable", "Doc"}, {"CFBundleName", "Doc"}});
        const fs::path guestApp = Folders::dataFolder() / "sim-guest/Applications/Doc.app";
        for (const fs::path& bundle : {user.folder / "host/Doc.app", guestApp}) {
            makeApp(bundle, plist, "Doc", Bytes(script.begin(), script.end()));
            fs::permissions(bundle / "Contents/MacOS/Doc", fs::perms::owner_all);
        }
        ShimBuilder builder;
        builder.folder = ShimBuilder::defaultFolder();
        builder.shimExecutable = AMB_SHIM;
        launcher = builder.build(AppBundleInfo::read(user.folder / "host/Doc.app"));

        PersistedState state;
        state.migrated.push_back({appID, "Doc", (user.folder / "host/Doc.app").string(), guestApp.string(),
                                  launcher.string(), {}});
        StateStore::defaultStore(true).save(state);
        fs::create_directories(home / "Documents");
    }

    fs::path document(const std::string& name)
    {
        std::ofstream(home / "Documents" / name) << name;
        return home / "Documents" / name;
    }
    fs::path socket() const { return user.folder / "run/ambrel-launch.sock"; }
};

// The road of a launch URL with the real application, agent and launcher: a launcher's documents are opened,
// the same URL from anyone else opens the app without them, and a second start only shows the window.
TEST(LaunchProgramTest, OnlyALaunchersOwnDocumentsReachTheApp)
{
    KeptAppUser kept;
    SpawnOptions ambrelOptions(AMB_AMBREL, {});
    ambrelOptions.environment = kept.user.environment(false);
    ambrelOptions.inheritInput = false;
    ChildProcess ambrel(ambrelOptions);
    ASSERT_TRUE(waitFor([&] { return fs::exists(kept.socket()); }));
    // The handler is registered once the window has been drawn; the launch socket is there from the start.
    EXPECT_TRUE(waitFor([&] { return fs::exists(kept.home / ".local/share/applications/ambrel.desktop"); }))
        << "the URL handler is registered";

    // Opened with a document, as the desktop opens a launcher: the document is trusted.
    const fs::path note = kept.document("note.txt");
    SpawnOptions stubOptions(fs::directory_iterator(kept.launcher / "Contents/MacOS")->path(), {note.string()});
    stubOptions.environment = kept.user.environment(true);
    stubOptions.inheritInput = false;
    ChildProcess stub(stubOptions);
    ASSERT_TRUE(waitFor([&] { return !lines(kept.report).empty(); })) << "the kept app was not opened";
    EXPECT_NE(lines(kept.report).front().find("note.txt"), std::string::npos) << lines(kept.report).front();

    // The same kind of URL from the command line: the app opens, the document does not reach it.
    const fs::path secret = kept.document("secret.txt");
    const Finished fromCommandLine =
        runAmbrel(kept.user, {LaunchURL{"launch", appID, {secret.string()}}.text()}, false);
    EXPECT_EQ(fromCommandLine.exitCode, 0) << fromCommandLine.errors;
    ASSERT_TRUE(waitFor([&] { return lines(kept.report).size() >= 2; }));
    for (const auto& line : lines(kept.report))
        EXPECT_EQ(line.find("secret.txt"), std::string::npos) << line;

    // Another user cannot hand over anything.
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            const bool sent = ::setgid(65534) == 0 && ::setuid(65534) == 0
                && LaunchSocket::send(kept.socket(), LaunchURL{"launch", appID, {secret.string()}}.text());
            ::_exit(sent ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's URL was taken";
    }

    // A second graphical start asks the first to show its window ("reopen") and leaves.
    const Finished second = runAmbrel(kept.user, {}, false);
    EXPECT_EQ(second.exitCode, 0) << second.errors;
    EXPECT_TRUE(ambrel.isRunning());
    const auto opened = lines(kept.report);
    EXPECT_EQ(opened.size(), 2u);
    for (const auto& line : opened)
        EXPECT_EQ(line.find("secret.txt"), std::string::npos) << line;
}

} // namespace
} // namespace amb::test
