#include "MenuTestEnvironment.h"

#include "Support/TempFolder.h"

#include "AmbCore/Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace amb::test {

namespace {

using namespace std::chrono_literals;

class Environment final : public testing::Environment, public MenuTestEnvironment {
public:
    void SetUp() override
    {
        const char* display = std::getenv("AMB_TEST_DISPLAY");
        if (!display || !*display)
            return;
        folder_ = std::make_unique<TempFolder>();
        const auto run = folder_->path() / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        const std::string bus = (run / "bus").string();
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::setenv("DISPLAY", display, 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Quiet, and holding none of our streams: what the bus starts (the accessibility bus) inherits them,
        // and a test runner waits for every holder of a test's output.
        SpawnOptions daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + bus});
        daemon.output = ChildStream::null;
        daemon.errors = ChildStream::null;
        session_ = std::make_unique<ChildProcess>(daemon);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(bus) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (!std::filesystem::exists(bus))
            return;
        app_ = std::make_unique<QApplication>(argc_, argv_);
        registrar_ = std::make_unique<FakeMenuRegistrar>();
        // The server picks a free display number and writes it to its output.
        SpawnOptions server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                              "-noreset", "+extension", "Composite", "+extension", "DAMAGE"});
        server.output = ChildStream::pipe;
        server.errors = ChildStream::null;
        guestServer_ = std::make_unique<ChildProcess>(server);
        const auto number = guestServer_->readLine(20s);
        if (!number || number->empty())
            return;
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        if (registrar_->owned())
            current = this;
    }

    void TearDown() override
    {
        current = nullptr;
        registrar_.reset();
        app_.reset();
        if (session_)
            session_->stop(5s);
        session_.reset();
        if (guestServer_)
            guestServer_->stop(5s);
        guestServer_.reset();
        folder_.reset();
    }

    FakeMenuRegistrar& registrar() override { return *registrar_; }
    const std::filesystem::path& folder() const override { return folder_->path(); }

    static inline Environment* current = nullptr;

private:
    int argc_ = 1;
    char name_[16] = "AmbrelMenuTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<ChildProcess> session_;
    std::unique_ptr<ChildProcess> guestServer_;
    std::unique_ptr<FakeMenuRegistrar> registrar_;
    std::unique_ptr<QApplication> app_;
};

const auto* const installed = testing::AddGlobalTestEnvironment(new Environment);

} // namespace

MenuTestEnvironment* MenuTestEnvironment::ready()
{
    return Environment::current;
}

} // namespace amb::test
