#include "Ambrel/Dock/SystemDockStore.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

namespace amb {
namespace {

constexpr const char* schemaID = "org.gnome.shell";
constexpr const char* key = "favorite-apps";

template <typename T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

} // namespace

// The settings object, or none when the schema (or its key) is missing.
struct SystemDockStore::Settings {
    std::unique_ptr<GSettings, Unref<GSettings>> settings;
};

namespace {

std::unique_ptr<GSettings, Unref<GSettings>> open(GSettingsSchemaSource* source, GSettingsBackend* backend)
{
    if (!source)
        return nullptr;
    const std::unique_ptr<GSettingsSchema, SchemaUnref> schema(g_settings_schema_source_lookup(source, schemaID, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), key))
        return nullptr;
    const std::unique_ptr<GSettingsSchemaKey, decltype(&g_settings_schema_key_unref)> schemaKey(
        g_settings_schema_get_key(schema.get(), key), g_settings_schema_key_unref);
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE_STRING_ARRAY))
        return nullptr;
    return std::unique_ptr<GSettings, Unref<GSettings>>(g_settings_new_full(schema.get(), backend, nullptr));
}

} // namespace

SystemDockStore::SystemDockStore()
    : settings_(std::make_unique<Settings>(Settings{open(g_settings_schema_source_get_default(), nullptr)}))
{
}

SystemDockStore::SystemDockStore(std::unique_ptr<Settings> settings) : settings_(std::move(settings)) {}

SystemDockStore::~SystemDockStore() = default;

std::unique_ptr<SystemDockStore> SystemDockStore::inMemory(const std::filesystem::path& schemaFolder)
{
    GError* error = nullptr;
    GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(schemaFolder.c_str(), nullptr, TRUE, &error);
    if (error)
        g_error_free(error);
    const std::unique_ptr<GSettingsBackend, Unref<GSettingsBackend>> backend(g_memory_settings_backend_new());
    auto settings = std::make_unique<Settings>(Settings{open(source, backend.get())});
    if (source)
        g_settings_schema_source_unref(source);
    return std::make_unique<SystemDockStore>(std::move(settings));
}

std::optional<std::vector<std::string>> SystemDockStore::persistentApps() const
{
    if (!settings_->settings)
        return std::nullopt;
    gchar** values = g_settings_get_strv(settings_->settings.get(), key);
    std::vector<std::string> tiles;
    for (gchar** value = values; value && *value; ++value)
        tiles.emplace_back(*value);
    g_strfreev(values);
    return tiles;
}

bool SystemDockStore::setPersistentApps(const std::vector<std::string>& tiles)
{
    if (!settings_->settings)
        return false;
    std::vector<const gchar*> values;
    for (const auto& tile : tiles)
        values.push_back(tile.c_str());
    values.push_back(nullptr);
    if (!g_settings_set_strv(settings_->settings.get(), key, values.data()))
        return false;
    g_settings_sync();
    return true;
}

} // namespace amb
