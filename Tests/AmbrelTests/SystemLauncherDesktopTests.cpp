#include "Ambrel/Launchers/DesktopEntry.h"
#include "Ambrel/Launchers/SystemLauncherDesktop.h"
#include "Support/AppFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace amb {
namespace {
namespace fs = std::filesystem;

// Sets one environment variable for the scope, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The desktop's MIME cache learns a new launcher's document types.
TEST(SystemLauncherDesktopTest, RegisteringRefreshesTheDesktopsCache)
{
    test::TempFolder temp;
    const fs::path folder = temp / "applications";
    fs::create_directories(folder);
    DesktopEntry {"Viewer", temp / "Viewer.app/Contents/MacOS/AmbrelShim", std::nullopt, {"text/x-viewer"}}.write(
        folder / "ambrel-viewer.desktop");
    SystemLauncherDesktop().registerEntries(folder);
    ASSERT_TRUE(fs::exists(folder / "mimeinfo.cache"));
    const std::string cache = test::readFile(folder / "mimeinfo.cache");
    EXPECT_NE(cache.find("text/x-viewer=ambrel-viewer.desktop;"), std::string::npos) << cache;
}

TEST(SystemLauncherDesktopTest, ALauncherGoesToTheUsersTrash)
{
    test::TempFolder temp;
    fs::create_directories(temp / "data");
    const ScopedVariable data("XDG_DATA_HOME", (temp / "data").string());
    const fs::path bundle = test::makeApp(temp / "Alpha.app", test::xmlPlist({{"CFBundleIdentifier", "com.ambrel.shim.a"}}));
    SystemLauncherDesktop desktop;
    EXPECT_EQ(desktop.moveToTrash(bundle), std::nullopt);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(fs::exists(temp / "data/Trash/files/Alpha.app/Contents/Info.plist"));
    EXPECT_TRUE(desktop.moveToTrash(temp / "Missing.app").has_value());
}

// The launcher's own program runs, on its own; a bundle whose program name leaves the bundle is refused.
TEST(SystemLauncherDesktopTest, OpeningRunsTheBundlesProgram)
{
    test::TempFolder temp;
    const fs::path marker = temp / "opened";
    const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    const fs::path bundle = test::makeApp(temp / "Alpha.app", test::xmlPlist({{"CFBundleExecutable", "Run"}}), "Run",
                                          Bytes(script.begin(), script.end()));
    fs::permissions(bundle / "Contents/MacOS/Run", fs::perms::owner_all);
    SystemLauncherDesktop desktop;
    desktop.open(bundle);
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));

    const fs::path escaping = test::makeApp(temp / "Escaping.app", test::xmlPlist({{"CFBundleExecutable", "../../Run"}}));
    EXPECT_THROW(desktop.open(escaping), std::system_error);
}

} // namespace
} // namespace amb
