#pragma once

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gio/gunixfdlist.h>

namespace amb {

// The GIO functions the favourites, the file manager's calls and the idle inhibitor use. GIO and the libraries it
// needs are loaded when one of them is first used, never at the program's start; GLib's own functions are
// called directly (the toolkit has loaded GLib already). Each member is GIO's function without its "g_" prefix.
struct GioLibrary {
    // The library, loaded once for the process; null when it cannot be loaded (the loader's reason is logged
    // once).
    static const GioLibrary* get();

    decltype(&::g_object_unref) object_unref;
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
    decltype(&::g_dbus_connection_call_with_unix_fd_list_sync) dbus_connection_call_with_unix_fd_list_sync;
    decltype(&::g_unix_fd_list_get) unix_fd_list_get;
    decltype(&::g_memory_settings_backend_new) memory_settings_backend_new;
    decltype(&::g_settings_new_full) settings_new_full;
    decltype(&::g_settings_get_strv) settings_get_strv;
    decltype(&::g_settings_set_strv) settings_set_strv;
    decltype(&::g_settings_sync) settings_sync;
    decltype(&::g_settings_schema_source_get_default) settings_schema_source_get_default;
    decltype(&::g_settings_schema_source_new_from_directory) settings_schema_source_new_from_directory;
    decltype(&::g_settings_schema_source_lookup) settings_schema_source_lookup;
    decltype(&::g_settings_schema_source_unref) settings_schema_source_unref;
    decltype(&::g_settings_schema_has_key) settings_schema_has_key;
    decltype(&::g_settings_schema_get_key) settings_schema_get_key;
    decltype(&::g_settings_schema_unref) settings_schema_unref;
    decltype(&::g_settings_schema_key_get_value_type) settings_schema_key_get_value_type;
    decltype(&::g_settings_schema_key_unref) settings_schema_key_unref;
};

} // namespace amb
