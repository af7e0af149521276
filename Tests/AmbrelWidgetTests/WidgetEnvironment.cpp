/*
 * Creates one QApplication before the first test and destroys it after the last, through a Google
 * Test environment registered while statics are initialised.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

// One widget application for every test.
class WidgetEnvironment : public testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to argc and argv, so both live in the object for as long as
    // the application does.
    int argc_ = 1;
    char name_[24] = "AmbrelWidgetTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new WidgetEnvironment);

} // namespace
