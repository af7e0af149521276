/*
 * Builds the UI test fixture: a model whose favourites live in an in-memory GSettings store over a
 * freshly compiled schema, with any named apps kept. It also provides helpers to show a widget and
 * find a visible button. Every dock store the model opens is a SharedView over that one store, so
 * favourites() reads the same list the model wrote.
 */
#include "ScreenFixture.h"

#include "Ambrel/Dock/SystemDockStore.h"
#include "Support/RunProgram.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace amb::test {
namespace fs = std::filesystem;
namespace {

// Every opening of the favourites is a view of one list in memory.
class SharedView final : public DockPreferenceStore {
public:
    explicit SharedView(std::shared_ptr<DockPreferenceStore> store) : store_(std::move(store)) {}
    std::optional<std::vector<std::string>> persistentApps() const override { return store_->persistentApps(); }
    bool setPersistentApps(const std::vector<std::string>& tiles) override { return store_->setPersistentApps(tiles); }
    void restartDock() override { store_->restartDock(); }

private:
    std::shared_ptr<DockPreferenceStore> store_;
};

// Writes a schema whose favorite-apps default is a single files.desktop tile and compiles it with
// a minimal PATH. It then opens the store in memory on that folder. A failed compile is reported
// as a test failure, but the store is still returned.
std::shared_ptr<DockPreferenceStore> memoryFavourites(const fs::path& folder)
{
    fs::create_directories(folder);
    writeText(folder / "org.gnome.shell.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="favorite-apps" type="as"><default>['files.desktop']</default></key>
  </schema>
</schemalist>)");
    const auto compiled = runProgram(AMB_GLIB_COMPILE_SCHEMAS, {folder.string()}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(compiled.exitCode, 0) << compiled.err;
    return SystemDockStore::inMemory(folder);
}

} // namespace

ScreenFixture::ScreenFixture(const std::vector<std::string>& names)
{
    favouritesStore = memoryFavourites(root / "schemas");
    auto world = this->world();
    // Each time the model asks for a dock store it gets a new SharedView over the same store, so a
    // change made through one opening is seen by the next.
    world.dockStore = [store = favouritesStore] { return std::make_unique<SharedView>(store); };
    made = AppModel::create(std::move(world));
    std::vector<AppBundleInfo> apps;
    for (const auto& name : names)
        apps.push_back(app(name));
    // With no names nothing is kept and the model starts empty.
    if (!apps.empty())
        keep(apps);
}

std::vector<std::string> ScreenFixture::favourites() const
{
    // A favourites list that cannot be read comes back empty.
    return favouritesStore->persistentApps().value_or(std::vector<std::string> {});
}

const MigratedApp& ScreenFixture::kept(const std::string& name) const
{
    for (const auto& app : made->state->migrated)
        if (app.name == name)
            return app;
    // A name that was not kept throws, which fails the calling test.
    throw std::runtime_error("not kept: " + name);
}

void present(QWidget& widget)
{
    // A fixed window size gives layout checks the same width on each run.
    widget.resize(1120, 720);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
}

QAbstractButton* buttonNamed(const QWidget& parent, const QString& name)
{
    // Returns the first visible button whose accessible name or text matches; hidden buttons are
    // skipped.
    for (auto* button : parent.findChildren<QAbstractButton*>())
        if (button->isVisible() && (button->accessibleName() == name || button->text() == name))
            return button;
    return nullptr;
}

} // namespace amb::test
