// The program a user starts: the graphical application (one per user), or the test command line with "--cli".
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Log.h"
#include "AmbQtCore/Detached.h"
#include "AmbStream/Render/QtPasteboard.h"
#include "AmbStream/Agent/GuestBackend.h"
#include "Ambrel/App/AppDelegate.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/HeadlessMigrate.h"
#include "Ambrel/App/LanguagePreference.h"
#include "Ambrel/App/LaunchOptions.h"
#include "Ambrel/App/LaunchRequests.h"
#include "Ambrel/App/LaunchSender.h"
#include "Ambrel/App/Navigation.h"
#include "Ambrel/App/PreviewStart.h"
#include "Ambrel/App/ProgramSignals.h"
#include "Ambrel/App/SchemeRegistration.h"
#include "Ambrel/App/SingleInstance.h"
#include "Ambrel/App/UpdateController.h"
#include "Ambrel/Menus/MenuGuest.h"
#include "Ambrel/Menus/MenuMirror.h"
#include "Ambrel/Menus/QtHostMenuBar.h"
#include "Ambrel/Sharing/RevealFiles.h"
#include "Ambrel/UI/AppCommands.h"
#include "Ambrel/UI/FirstFrame.h"
#include "Ambrel/UI/Beta/BetaBadge.h"
#include "Ambrel/UI/MainWindow.h"
#include "Ambrel/UI/MenuBarController.h"
#include "Ambrel/UI/MenuBarGlyph.h"
#include "Ambrel/UI/OutsideDialog.h"
#include "Ambrel/UI/RootView.h"
#include "Ambrel/UI/Setup/RestoreImagePanel.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/AxMetric.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/StreamWindowManager.h"
#include "Platform/X11/X11ScreenCapture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace amb;
using Run = LaunchOptions::Run;

const Log& log()
{
    static const Log instance("com.ambrel.app", "main");
    return instance;
}

// The test command line runs in a terminal too: without any display it draws nowhere.
void chooseDisplay(Run run)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Mirrored windows are placed at the guest's coordinates, which only X11 lets a client do.
    // The headless keep shows nothing at all; the glyph previews draw into files.
    const bool windowless = run == Run::migrate || (run != Run::graphical && !display);
    qputenv("QT_QPA_PLATFORM", windowless ? "offscreen" : "xcb");
}

AppWorld worldFor(const std::vector<std::string>& arguments, std::shared_ptr<QtHostDesktop> desktop)
{
    AppWorld world = AppWorld::system(arguments);
    world.isPreview = LaunchOptions::isPreview(arguments);
    world.session.windowManagers = StreamWindowManager::factory(std::move(desktop));
    world.session.pasteboard = std::make_shared<QtPasteboard>();
    // Only the measuring commands read the screen.
    if (LaunchOptions::run(arguments) == Run::commandLine)
        world.screen = std::make_shared<x11::X11ScreenCapture>(x11::XDisplay::shared());
    return world;
}

// The launch URLs the desktop handed over on the command line (the handler's "%u").
std::vector<std::string> urlArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> urls;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].starts_with("ambrel:"))
            urls.push_back(arguments[i]);
    return urls;
}

// A second start hands its URLs to the first (which sees this process as an unverified sender), or asks it to
// show its window.
bool forwardToRunningInstance(const std::vector<std::string>& urls)
{
    if (urls.empty())
        return SingleInstance::askToReopen(Folders::temporary(), std::chrono::seconds(10));
    for (const auto& url : urls)
        if (!SingleInstance::forward(Folders::temporary(), url, std::chrono::seconds(10)))
            return false;
    return true;
}

void registerScheme()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    try {
        if (SchemeRegistration::applyForUser(program))
            log().notice("registered {} as the handler of ambrel URLs", program.string());
    } catch (const std::exception& failure) {
        log().error("cannot register the handler of ambrel URLs: {}", failure.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists, so that every thread inherits the mask and only the event loop takes them.
    ProgramSignals::block();
    const std::vector<std::string> arguments(argv, argv + argc);
    const Run run = LaunchOptions::run(arguments);
    if (run == Run::glyphs) {
        chooseDisplay(run);
        QGuiApplication app(argc, argv);
        const auto folder = LaunchOptions::argument(arguments, "--ui-render-glyph").value_or("");
        return MenuBarGlyph::writePreviews(std::filesystem::absolute(folder)) ? 0 : 1;
    }
    const bool graphical = run == Run::graphical;
    const bool preview = LaunchOptions::isPreview(arguments);
    const auto urls = urlArguments(arguments);

    // One graphical Ambrel per user: a second start shows the first one's window and leaves.
    std::unique_ptr<SingleInstance> instance;
    if (graphical && !preview) {
        try {
            instance = SingleInstance::claim(Folders::temporary());
            if (!instance) {
                if (forwardToRunningInstance(urls))
                    return 0;
                log().error("another Ambrel holds this user's instance but does not answer");
                return 1;
            }
        } catch (const std::exception& error) {
            log().error("cannot claim this user's instance: {}", error.what());
            return 1;
        }
    }

    chooseDisplay(run);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ambrel");
    // The accessibility bridge, the tray item and the exported menus all use the session bus: it is reached (or
    // found missing, which can take a while) on a worker while the window is built, not when the first widget
    // gets an accessible name.
    std::jthread sessionBus;
    if (graphical)
        sessionBus = std::jthread([] { (void)QDBusConnection::sessionBus(); });
    // The user's own choice of language, else the system's; before any text is looked up, and after the
    // application object took the environment's locale, which would undo it in a "C" locale.
    if (const auto defaults = DefaultsStore::standard())
        LanguagePreference::apply(*defaults);
    // Closing the main window keeps the application (and its guest) running; only a quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (graphical) {
        AxMetric::installApplicationStyle();
        // The fonts are added once, before any screen draws a heading.
        (void)AxFont::displayAvailable();
    }

    const auto desktop = std::make_shared<QtHostDesktop>();
    const auto model = AppModel::create(worldFor(arguments, desktop));
    model->readOnly = preview;
    // Where the main window starts, and what a review run shows first.
    const PreviewStart start =
        PreviewStart::make(LaunchOptions::argument(arguments, "--ui-preview"), preview, !model->state->migrated.empty());
    Navigation nav(start.screen);
    start.apply(nav);
    model->updates = std::make_shared<UpdateController>();
    AppDelegate delegate(model, graphical ? QuitController::Mode::graphical : QuitController::Mode::commandLine,
                         [](int code) { QCoreApplication::exit(code); });
    SignalReader signalReader([&delegate](int signal) { delegate.signalled(signal); });

    // In a test command line run the start-up never finishes, so URLs are held and never handled.
    const auto launchRequests = std::make_unique<LaunchRequests>(model, preview);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MenuMirror> menus;
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<MenuBarController> menuBar;
    if (graphical) {
        start.apply(*model);
        const bool simulation = model->isSimulation.get();
        const auto size = LaunchOptions::argument(arguments, "--ui-window-size");
        delegate.showMainWindow = [&window, &delegate, &model, &nav, simulation, size, preview](bool activate) {
            if (!window) {
                window = std::make_unique<MainWindow>(simulation, size ? LaunchOptions::parseSize(*size) : std::nullopt,
                                                      [&delegate] { delegate.requestQuit(); });
                window->setContent(new RootView(*model, *model->session(), nav, preview));
            }
            window->present(activate);
        };
        model->showGuestWindow = [] {};
        model->chooseRestoreImageFile = &RestoreImagePanel::choose;
        model->quitApplication = [&delegate] { delegate.requestQuit(); };
        model->askAboutOutside = &OutsideDialog::ask;
        model->revealFiles = &revealFiles;
        // A URL given on the command line was sent by no process this program could check.
        launchRequests->open(urls, std::nullopt);
        if (instance) {
            instance->listen([&delegate, &launchRequests](LaunchSocket::Request& request) {
                if (request.url == SingleInstance::reopen) {
                    request.acknowledge();
                    delegate.showMainWindow(true);
                    return;
                }
                const auto sender = LaunchSender::identify(request);
                launchRequests->open({request.url}, sender);
            });
        }
        // Logging out asks the application to end like any other quit.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&delegate] { delegate.requestQuit(); });
        delegate.showMainWindow(!LaunchOptions::argument(arguments, "--ui-preview").has_value());
        // The rest of the start-up waits for the window's first frame: until it ends, launch URLs are held.
        afterFirstFrame(*window, [&] {
            menuBar = std::make_unique<MenuBarController>(
                *model, MenuBarPopover::Actions {
                            .openMain = [&delegate] { delegate.showMainWindow(true); },
                            .showVMWindow = [model] { if (model->showGuestWindow) model->showGuestWindow(); },
                            .reportProblem =
                                [&delegate, model] {
                                    delegate.showMainWindow(true);
                                    model->reportPreset.set(ReportPreset {});
                                },
                            .quit = [&delegate] { delegate.requestQuit(); },
                            .betaBadge = [] { return new BetaBadge; },
                        });
            auto bar = std::make_shared<QtHostMenuBar>();
            menus = std::make_unique<MenuMirror>(MenuGuest::of(model->session()), bar, desktop);
            followKeyWindow(*menus);
            commands = std::make_unique<AppCommands>(model, &nav,
                                                     [&delegate](bool activate) { delegate.showMainWindow(activate); });
            menus->addAppMenuItems(commands->appMenuItems());
            menus->addHelpMenu(commands->helpMenuItems());
            // Without a global menu bar the window itself takes the menus' shortcuts.
            if (!bar->isExported())
                commands->addWindowShortcuts(*window);
            if (!preview) {
                registerScheme();
                startDetached(AppModel::refreshDaily(model), "the content refresh");
            }
            if (LaunchOptions::has(arguments, "--scan"))
                model->runScan();
            if (start.openMenu)
                QTimer::singleShot(std::chrono::seconds(1), menuBar.get(), [&menuBar] {
                    if (menuBar->item() && !menuBar->popover().isVisible())
                        menuBar->toggle();
                });
            // URLs that came during the start-up go now, in their order.
            launchRequests->finishLaunching();
        });
    } else if (run == Run::migrate) {
        HeadlessMigrate::start(LaunchOptions::argument(arguments, "--migrate").value_or(""), model,
                               [](int code) { QCoreApplication::exit(code); });
    } else {
        delegate.startCommandLine(LaunchOptions::commandLineArguments(arguments));
    }

    const int code = QApplication::exec();
    menuBar.reset();
    window.reset();
    menus.reset();
    // The guest never outlives the program, whatever ended it.
    model->backend()->stop();
    // A start still waiting on a worker thread for an agent that is gone must not hold the exit up.
    Log::flush();
    std::fflush(stdout);
    std::_Exit(code);
}
