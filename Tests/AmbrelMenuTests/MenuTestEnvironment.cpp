#include "MenuTestEnvironment.h"

#include "Support/AccessibilitySession.h"
#include "Support/TempFolder.h"

#include "AmbCore/Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>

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
        // The accessibility bus of the session serves the guest app's menus to the agent.
        AccessibilitySession* session = AccessibilitySession::shared();
        if (!session)
            return;
        folder_ = std::make_unique<TempFolder>();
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
