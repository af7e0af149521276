/*
 * Registers a gtest environment that holds one QApplication for all tests, made before them and
 * destroyed after them, on the offscreen platform when QT_QPA_PLATFORM is empty.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <memory>

namespace {

// One QApplication for every test, on the offscreen platform unless told otherwise.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // These are members because QApplication keeps references to argc and argv for its whole
    // lifetime.
    int argc_ = 1;
    char* argv_[2] = {program_invocation_name, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
