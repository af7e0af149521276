/*
 * Resolves the GIO functions at run time. bind opens the shared library and looks up each member
 * under its C name. get hands bind to bindOnce together with a logger for the failure reason, and
 * returns the bound table, or null when the result holds no table.
 */
#include "Ambrel/App/GioLibrary.h"

#include "AmbCore/Support/Log.h"
#include "AmbCore/Support/SharedLibrary.h"

#include <string>
#include <variant>

namespace amb {
namespace {

// The soname of GIO's ABI, unchanged since GLib 2.0; GObject comes with it.
constexpr const char* gioName = "libgio-2.0.so.0";

GioLibrary bind()
{
    const SharedLibrary library(gioName);
    GioLibrary gio {};
// Spelling the name once keeps member, type and symbol in step: AMB_BIND(settings_sync) assigns
// gio.settings_sync the symbol "g_settings_sync", typed as ::g_settings_sync.
#define AMB_BIND(member) gio.member = library.function<decltype(::g_##member)>("g_" #member)
    AMB_BIND(object_unref);
    AMB_BIND(bus_get_sync);
    AMB_BIND(dbus_connection_call_sync);
    AMB_BIND(dbus_connection_call_with_unix_fd_list_sync);
    AMB_BIND(unix_fd_list_get);
    AMB_BIND(memory_settings_backend_new);
    AMB_BIND(settings_new_full);
    AMB_BIND(settings_get_strv);
    AMB_BIND(settings_set_strv);
    AMB_BIND(settings_sync);
    AMB_BIND(settings_schema_source_get_default);
    AMB_BIND(settings_schema_source_new_from_directory);
    AMB_BIND(settings_schema_source_lookup);
    AMB_BIND(settings_schema_source_unref);
    AMB_BIND(settings_schema_has_key);
    AMB_BIND(settings_schema_get_key);
    AMB_BIND(settings_schema_unref);
    AMB_BIND(settings_schema_key_get_value_type);
    AMB_BIND(settings_schema_key_unref);
#undef AMB_BIND
    return gio;
}

} // namespace

const GioLibrary* GioLibrary::get()
{
    // get_if yields null when the stored alternative is not a GioLibrary, that is, when binding
    // failed.
    return std::get_if<GioLibrary>(&bindOnce(&bind, [](const std::string& why) {
        Log("com.ambrel.app", "gio").error("cannot load GIO: {}", why);
    }));
}

} // namespace amb
