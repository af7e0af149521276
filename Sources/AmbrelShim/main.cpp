// AmbrelShim: the program every launcher runs. It turns opening the launcher, documents given to it and a
// second start into launch URLs for the main application, and stays running as the kept app's host-side
// process until the application ends it.
#include "AmbrelShim/AppStarter.h"
#include "AmbrelShim/LauncherInstance.h"
#include "AmbrelShim/ShimAlert.h"
#include "AmbrelShim/ShimDelegate.h"
#include "AmbrelShim/ShimStrings.h"
#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Migration/RunningApplication.h"
#include "AmbCore/Scanner/InfoPlist.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

#include <filesystem>

int main(int argc, char** argv)
{
    using namespace amb;
    // Launchers stay on X11 like the rest of the host side, unless the user chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto bundle = RunningApplication::bundleOf(program);
    ShimOptions options;
    if (bundle) {
        const auto plist = InfoPlist::readDictionary(*bundle / "Contents" / "Info.plist");
        options.targetBundleID = InfoPlist::stringValue(plist.get(), "AmbTargetBundleID").value_or("");
    }
    options.appSocket = LaunchSocket::path();

    const QStringList documents = LauncherInstance::documentPaths(QApplication::arguments().mid(1), QDir::currentPath());
    LauncherInstance instance(LauncherInstance::socketPath(bundle.value_or(program)));
    if (instance.handOver(documents))
        return 0;

    const QString language = ShimStrings::language(QLocale::system().uiLanguages());
    const std::filesystem::path strings = bundle.value_or(program.parent_path());
    ShimDelegate delegate(options, startInstalledApplication, [&] { ShimAlert::show(strings, language); });
    QObject::connect(&instance, &LauncherInstance::documentsArrived, &delegate, &ShimDelegate::openFiles);
    QObject::connect(&instance, &LauncherInstance::reopenRequested, &delegate, &ShimDelegate::handleReopen);
    QObject::connect(&delegate, &ShimDelegate::terminateRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    if (!documents.isEmpty())
        delegate.openFiles(documents);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
