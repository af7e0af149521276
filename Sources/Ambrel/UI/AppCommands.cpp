/*
 * Turns the application commands into menu items and window shortcuts that all lead to a few
 * handlers. Screen changes go through show, which sets the navigation screen and then brings the
 * main window forward with activation. The model is held weakly, so handlers that need it lock it
 * first and do nothing once it is gone.
 */
#include "Ambrel/UI/AppCommands.h"

#include "AmbCore/Support/Localization.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/Beta/BetaModel.h"

#include <QMessageBox>
#include <QShortcut>

#include <fmt/format.h>

namespace amb {
namespace {

HostMenuItem item(std::string title, std::string key, std::function<void()> action)
{
    HostMenuItem made;
    made.title = std::move(title);
    made.key = std::move(key);
    // Entries without a key, such as About, get no command modifier.
    made.modifiers.command = !made.key.empty();
    made.action = std::move(action);
    return made;
}

} // namespace

AppCommands::AppCommands(std::weak_ptr<AppModel> model, Navigation* nav, std::function<void(bool)> showMainWindow)
    : model_(std::move(model)), nav_(nav), showMainWindow_(std::move(showMainWindow))
{
}

std::vector<HostMenuItem> AppCommands::appMenuItems()
{
    return {item(L("About Ambrel"), "", [this] { showAbout(); }),
            item(L("Settings…"), ",", [this] { showSettings(); }),
            item(L("Scan for Intel-only apps"), "r", [this] { scanApps(); })};
}

std::vector<HostMenuItem> AppCommands::helpMenuItems()
{
    std::vector<HostMenuItem> items {item(L("Report a Problem…"), "", [this] { reportProblem(); })};
    const auto model = model_.lock();
    // The beta entry needs a live model, a beta object and the beta channel; otherwise the menu
    // holds only the report item.
    if (model && model->beta() && model->beta()->isBeta())
        items.push_back(item(L("Beta Checklist"), "", [this] { showBetaChecklist(); }));
    return items;
}

void AppCommands::addWindowShortcuts(QWidget& window)
{
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { showSettings(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_R), [this] { scanApps(); }},
    };
    for (const auto& [sequence, run] : keys) {
        auto* shortcut = new QShortcut(sequence, &window);
        // Fires only while this window is the active window.
        shortcut->setContext(Qt::WindowShortcut);
        // The window is the connection's context and the shortcut's parent, so both end with it.
        QObject::connect(shortcut, &QShortcut::activated, &window, run);
    }
}

void AppCommands::showAbout()
{
    auto* about = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(L("About Ambrel")),
                                  QString::fromStdString(fmt::format("Ambrel\n{} ({})", AmbrelVersion::string,
                                                                     AmbrelVersion::build)),
                                  QMessageBox::Ok);
    // Version strings are shown as written, never read as rich text.
    about->setTextFormat(Qt::PlainText);
    // The box is non-modal and deleted when closed, so this call returns at once.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    about->raise();
    about->activateWindow();
}

void AppCommands::show(Screen screen)
{
    if (nav_)
        nav_->screen.set(screen);
    if (showMainWindow_)
        showMainWindow_(true);
}

void AppCommands::showSettings()
{
    show(Screen::settings);
}

void AppCommands::showBetaChecklist()
{
    show(Screen::beta);
}

void AppCommands::scanApps()
{
    const auto model = model_.lock();
    // A scan never starts on top of other work.
    if (!model || model->busy.get())
        return;
    // The Find Apps screen is shown before the scan starts.
    show(Screen::findApps);
    model->runScan();
}

void AppCommands::reportProblem()
{
    if (showMainWindow_)
        showMainWindow_(true);
    // Only the preset is set here; the screen is left as it is.
    if (const auto model = model_.lock())
        model->reportPreset.set(ReportPreset {});
}

} // namespace amb
