/*
 * Sets up the top-level window: a window-wide Quit action that calls the supplied callback, a
 * title fixed by simulation mode, the AxMetric styling, and a starting size centred on the primary
 * screen's available area. setContent puts the root view in a layout without margins. present
 * shows or restores the window, raises it and, if asked, activates it.
 */
#include "Ambrel/UI/MainWindow.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/AxMetric.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace amb {

MainWindow::MainWindow(bool simulation, std::optional<LaunchOptions::Size> size, std::function<void()> quit)
{
    auto* quitAction = new QAction(QString::fromStdString(L("Quit Ambrel")), this);
    quitAction->setShortcut(QKeySequence::Quit);
    quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
    addAction(quitAction);
    // The title is set once: switching modes later does not change it.
    setWindowTitle(QString::fromStdString(simulation ? L("Ambrel — Simulation mode") : std::string("Ambrel")));
    AxMetric::style(*this);
    // Without a size from the launch options, the default window size is used.
    const LaunchOptions::Size content = size.value_or(LaunchOptions::defaultWindowSize);
    // The size is rounded to whole pixels, so for example a width of 1100.6 becomes 1101.
    resize(int(std::lround(content.width)), int(std::lround(content.height)));
    // With no primary screen, the window keeps whatever position it would have by default.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), this->size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::setContent(QWidget* content)
{
    // This builds the widget's layout, so it is meant to be called once per window.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void MainWindow::present(bool activate)
{
    // A minimized window stays minimized under show, so it has to be restored with showNormal.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    if (activate)
        activateWindow();
}

} // namespace amb
