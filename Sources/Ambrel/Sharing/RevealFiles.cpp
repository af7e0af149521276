/*
 * Shows files in the desktop's file manager. It first asks over the session bus, through
 * GioLibrary, for the FileManager1 ShowItems call. When that is unavailable or fails, it opens the
 * first file's folder with xdg-open.
 */
#include "Ambrel/Sharing/RevealFiles.h"

#include "Ambrel/App/GioLibrary.h"

#include <memory>
#include <string>

namespace amb {
namespace {

bool showItems(const std::vector<std::filesystem::path>& files)
{
    const GioLibrary* gio = GioLibrary::get();
    // Without GIO the caller falls back to xdg-open.
    if (!gio)
        return false;
    GError* error = nullptr;
    const std::unique_ptr<GDBusConnection, decltype(gio->object_unref)> bus(
        gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), gio->object_unref);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& file : files) {
        // Files that cannot be turned into a URI are left out of the list.
        std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr), g_free);
        if (uri)
            g_variant_builder_add(&uris, "s", uri.get());
    }
    // Waits at most 2000 ms for the reply, with an empty startup id.
    GVariant* reply = gio->dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

void revealFiles(const std::vector<std::filesystem::path>& files)
{
    if (files.empty() || showItems(files))
        return;
    // Only the first file's parent folder is opened in the fallback.
    const std::string folder = files.front().parent_path().string();
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
    // Spawned without waiting; whether the launch succeeded is not checked.
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
}

} // namespace amb
