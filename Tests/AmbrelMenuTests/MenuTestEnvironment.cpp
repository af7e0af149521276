#include "MenuTestEnvironment.h"

#include "Support/AccessibilitySession.h"
#include "Support/TempFolder.h"
#include "Support/XvfbServer.h"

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
        // An unset or empty variable means no test display, so nothing is built.
        if (!display || !*display)
            return;
        // The accessibility bus of the session serves the guest app's menus to the agent.
        AccessibilitySession* session = AccessibilitySession::shared();
        if (!session)
            return;
        folder_ = std::make_unique<TempFolder>();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        registrar_ = std::make_unique<FakeMenuRegistrar>();
        try {
            guestServer_ = std::make_unique<XvfbServer>(160, 199);
        } catch (const std::exception&) {
            return;
        }
        ::setenv("DISPLAY", guestServer_->name().c_str(), 1);
        if (registrar_->owned())
            current = this;
    }

    void TearDown() override
    {
        // Cleared first so that ready() turns null; resetting an empty pointer does nothing, so
        // teardown also works after an early return.
        current = nullptr;
        registrar_.reset();
        app_.reset();
        guestServer_.reset();
        folder_.reset();
    }

    FakeMenuRegistrar& registrar() override { return *registrar_; }
    const std::filesystem::path& folder() const override { return folder_->path(); }

    static inline Environment* current = nullptr;

private:
    int argc_ = 1;
    // QApplication keeps a reference to argc and argv, so both live as members for as long as app_
    // does.
    char name_[16] = "AmbrelMenuTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<XvfbServer> guestServer_;
    std::unique_ptr<FakeMenuRegistrar> registrar_;
    std::unique_ptr<QApplication> app_;
};

// googletest takes ownership and runs SetUp before the first test; the variable exists only to run
// this call at static initialisation.
const auto* const installed = testing::AddGlobalTestEnvironment(new Environment);

} // namespace

MenuTestEnvironment* MenuTestEnvironment::ready()
{
    return Environment::current;
}

} // namespace amb::test
