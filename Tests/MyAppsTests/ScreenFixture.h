#pragma once

#include "KeepingFixture.h"

#include "Ambrel/App/Navigation.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace amb::test {

// A model that has kept the named apps for real (launchers on disk, favourites in a GSettings memory backend
// with its own schema), and the navigation a screen writes to.
struct ScreenFixture : KeepingFixture {
    explicit ScreenFixture(const std::vector<std::string>& names = {});

    std::vector<std::string> favourites() const;
    const MigratedApp& kept(const std::string& name) const;

    Navigation nav {Screen::myApps};
    std::shared_ptr<DockPreferenceStore> favouritesStore;
};

// Shows a screen in a window of the theme and waits until it is on screen and has the keyboard.
void present(QWidget& widget);
// The button of `parent` with this accessible name or text; null when none.
QAbstractButton* buttonNamed(const QWidget& parent, const QString& name);

} // namespace amb::test
