/*
 * Builds the shared screen fixture. It creates a model with the terms accepted, provides helpers
 * that make scanned apps and kept entries, and runs a settle step at teardown so no scan or keep
 * outlives a test.
 */
#include "ScreenFixture.h"

#include "Support/Session/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace amb::test {

ScreenFixture::ScreenFixture() : model(make())
{
    model->state.modify([](PersistedState& state) { state.acceptedPersonalUseTerms = true; });
}

ScreenFixture::~ScreenFixture()
{
    // Runs before the model is released, so a scan or keep started by the test finishes first.
    settle();
}

AppBundleInfo ScreenFixture::app(const std::string& name, ArchClass archClass, std::optional<std::string> bundleID)
{
    AppBundleInfo app;
    app.path = "/Applications/" + name + ".app";
    app.name = name;
    // Defaults to "com.example.<name>", which is the ID keep() is given in the tests.
    app.bundleID = bundleID ? bundleID : std::optional("com.example." + name);
    app.archClass = archClass;
    return app;
}

void ScreenFixture::scanned(const std::vector<AppBundleInfo>& apps)
{
    model->scan.set(AppScanner::Report {{}, 1.25, {}, apps});
    // Sets the scan report first, then assesses the same apps.
    model->assess(apps);
}

void ScreenFixture::keep(const std::string& bundleID)
{
    model->state.modify([&](PersistedState& state) {
        // The bundle ID also serves as the kept app's name.
        state.migrated.push_back({bundleID, bundleID, "", "", "", clock->now()});
    });
}

void ScreenFixture::settle()
{
    EXPECT_TRUE(spinUntil([&] { return !model->busy.get() && !model->isKeeping(); }));
}

QDialog* standIn(const char* kind, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(kind);
    return dialog;
}

} // namespace amb::test
