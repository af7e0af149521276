/*
 * Carries out launcher actions on a freedesktop desktop. Registration runs update-desktop-database
 * with a timeout and only logs failures; open reads the bundle's Info.plist and starts its
 * executable detached; reveal asks the file manager over the session D-Bus on a worker and falls
 * back to xdg-open of the parent folder; trashing goes through QFile::moveToTrash.
 */
#include "Ambrel/Launchers/SystemLauncherDesktop.h"

// Before any Qt header: Qt's `signals` keyword would break GIO's structures.
#include "Ambrel/App/GioLibrary.h"

#include "AmbCore/Scanner/InfoPlist.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/ProcessRunner.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbQtCore/Background.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <memory>
#include <system_error>

namespace amb {
namespace fs = std::filesystem;
namespace {

const Log& log()
{
    // One logger for the file, made on first use.
    static const Log instance("com.ambrel.app", "launchers");
    return instance;
}

// The file manager's own call; false when no file manager answers it.
bool showInFileManager(const fs::path& bundle)
{
    const GioLibrary* gio = GioLibrary::get();
    // Without GIO there is no D-Bus call; the caller then falls back to xdg-open.
    if (!gio)
        return false;
    GError* error = nullptr;
    const std::unique_ptr<GDBusConnection, decltype(gio->object_unref)> bus(
        gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), gio->object_unref);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    gchar* uri = g_filename_to_uri(bundle.c_str(), nullptr, nullptr);
    // g_filename_to_uri yields null for a path it can't express as a file URI, such as a relative
    // one.
    if (!uri)
        return false;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_free(uri);
    // Long enough for a file manager that D-Bus starts for the call.
    GVariant* reply = gio->dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  10000, nullptr, &error);
    // A null reply covers both a D-Bus error and no file manager on the bus; either way the caller
    // falls back.
    if (!reply) {
        log().info("no file manager showed the launcher: {}", error ? error->message : "no answer");
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void startOnItsOwn(const SpawnOptions& options)
{
    SpawnOptions detached = options;
    // Detached children don't read the app's standard input, and startDetached does not wait for
    // them.
    detached.inheritInput = false;
    ProcessRunner::startDetached(detached);
}

} // namespace

void SystemLauncherDesktop::registerEntries(const fs::path& folder)
{
    try {
        SpawnOptions options("update-desktop-database", {"-q", folder.string()});
        options.inheritInput = false;
        // Blocks up to 30 seconds; a timeout, a nonzero exit or a failure to start is only logged,
        // so registration never throws.
        const ProcessResult result = ProcessRunner::run(options, std::chrono::seconds(30));
        if (result.timedOut || result.status.exitCode() != 0)
            log().info("update-desktop-database did not finish cleanly: {}", result.errors);
    } catch (const std::exception& error) {
        log().info("update-desktop-database could not run: {}", error.what());
    }
}

void SystemLauncherDesktop::open(const fs::path& bundle)
{
    const auto plist = InfoPlist::readDictionary(bundle / "Contents" / "Info.plist");
    const auto executable = InfoPlist::stringValue(plist.get(), "CFBundleExecutable");
    // A single-component name keeps the path inside Contents/MacOS, so a value like "../x" is
    // refused with ENOEXEC.
    if (!executable || !SafePaths::isSingleComponent(*executable))
        throw std::system_error(ENOEXEC, std::generic_category(), bundle.string());
    startOnItsOwn(SpawnOptions(bundle / "Contents" / "MacOS" / *executable));
}

// The call may wait on a file manager that starts: it runs on a worker, never on the main thread.
void SystemLauncherDesktop::reveal(const fs::path& bundle)
{
    detail::runInBackground(
        [bundle] {
            if (showInFileManager(bundle))
                return;
            try {
                // The fallback opens the folder that holds the bundle, not the bundle itself.
                startOnItsOwn(SpawnOptions("xdg-open", {bundle.parent_path().string()}));
            } catch (const std::exception& error) {
                log().info("xdg-open could not run: {}", error.what());
            }
        },
        [] {});
}

std::optional<std::string> SystemLauncherDesktop::moveToTrash(const fs::path& path)
{
    if (QFile::moveToTrash(QString::fromStdString(path.string())))
        return std::nullopt;
    return "the trash did not take " + path.string();
}

} // namespace amb
