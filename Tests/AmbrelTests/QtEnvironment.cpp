#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace {

// One application object for every test: the session's coroutines and timers run on its thread.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "AmbrelTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
