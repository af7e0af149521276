#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <memory>

namespace {

// One application object for every test: coroutines, timers and the hops to the main thread run on its thread.
class QtCoreEnvironment : public testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char* argv_[2] = {program_invocation_name, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

} // namespace
