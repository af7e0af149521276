#pragma once

#include "ModelFixture.h"

#include "Ambrel/App/Navigation.h"
#include "Ambrel/UI/RootView.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace amb::test {

// A model on fakes with the terms accepted, its navigation, and the scanned apps a test gives it.
struct ScreenFixture : ModelFixture {
    ScreenFixture();
    ~ScreenFixture();

    // An app as the scanner reports it, under /Applications.
    static AppBundleInfo app(const std::string& name, ArchClass archClass, std::optional<std::string> bundleID = {});
    void scanned(const std::vector<AppBundleInfo>& apps);
    void keep(const std::string& bundleID);
    // Waits until no scan or keep runs.
    void settle();

    std::shared_ptr<AppModel> model;
    Navigation nav {Screen::findApps};
};

// A sheet that stands in for the real ones: a dialog with its kind as the object name.
QDialog* standIn(const char* kind, QWidget* parent);

} // namespace amb::test
