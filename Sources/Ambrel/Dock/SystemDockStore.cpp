/*
 * Backs the dock favourites with GSettings, through the GIO functions that GioLibrary provides.
 * Opening checks that the schema exists, that it has the key and that the key holds a string
 * array. Any failure leaves Settings empty, and then reads return none and writes return false.
 * The default constructor uses the system schema source and default backend; `inMemory` uses
 * schemas compiled in a given folder over a memory backend.
 */
#include "Ambrel/Dock/SystemDockStore.h"

#include "Ambrel/App/GioLibrary.h"

namespace amb {
namespace {

constexpr const char* schemaID = "org.gnome.shell";
constexpr const char* key = "favorite-apps";

template <typename T>
struct Unref {
    // Only called for non-null objects, and those are only made after GioLibrary::get() returned a
    // library.
    void operator()(T* object) const { GioLibrary::get()->object_unref(object); }
};

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { GioLibrary::get()->settings_schema_unref(schema); }
};

} // namespace

// The settings object, or none when the schema (or its key) is missing.
struct SystemDockStore::Settings {
    std::unique_ptr<GSettings, Unref<GSettings>> settings;
};

namespace {

std::unique_ptr<GSettings, Unref<GSettings>> open(const GioLibrary& gio, GSettingsSchemaSource* source,
                                                  GSettingsBackend* backend)
{
    if (!source)
        return nullptr;
    // TRUE lets the lookup also search the source's parent sources.
    const std::unique_ptr<GSettingsSchema, SchemaUnref> schema(gio.settings_schema_source_lookup(source, schemaID, TRUE));
    if (!schema || !gio.settings_schema_has_key(schema.get(), key))
        return nullptr;
    // The deleter is GIO's own unref function pointer, so the key is released on every return path
    // below.
    const std::unique_ptr<GSettingsSchemaKey, decltype(gio.settings_schema_key_unref)> schemaKey(
        gio.settings_schema_get_key(schema.get(), key), gio.settings_schema_key_unref);
    // get_strv and set_strv are only valid on a string-array key, so any other type counts as no
    // list.
    if (!g_variant_type_equal(gio.settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE_STRING_ARRAY))
        return nullptr;
    // A null backend selects the default one, and a null path uses the schema's own path.
    return std::unique_ptr<GSettings, Unref<GSettings>>(gio.settings_new_full(schema.get(), backend, nullptr));
}

// The desktop's own settings; none without GIO.
std::unique_ptr<GSettings, Unref<GSettings>> openDefault()
{
    const GioLibrary* gio = GioLibrary::get();
    // Without GIO there are no settings, so the store reports no list.
    return gio ? open(*gio, gio->settings_schema_source_get_default(), nullptr) : nullptr;
}

} // namespace

SystemDockStore::SystemDockStore()
    : settings_(std::make_unique<Settings>(Settings{openDefault()}))
{
}

SystemDockStore::SystemDockStore(std::unique_ptr<Settings> settings) : settings_(std::move(settings)) {}

SystemDockStore::~SystemDockStore() = default;

std::unique_ptr<SystemDockStore> SystemDockStore::inMemory(const std::filesystem::path& schemaFolder)
{
    const GioLibrary* gio = GioLibrary::get();
    // An empty Settings gives the same "no list" behaviour as a missing schema.
    if (!gio)
        return std::make_unique<SystemDockStore>(std::make_unique<Settings>());
    GError* error = nullptr;
    GSettingsSchemaSource* source =
        gio->settings_schema_source_new_from_directory(schemaFolder.c_str(), nullptr, TRUE, &error);
    // The error is only freed; a failed load leaves `source` null, and `open` then yields no
    // settings.
    if (error)
        g_error_free(error);
    // This reference is released when the function returns.
    const std::unique_ptr<GSettingsBackend, Unref<GSettingsBackend>> backend(gio->memory_settings_backend_new());
    auto settings = std::make_unique<Settings>(Settings{open(*gio, source, backend.get())});
    // The source is only needed while opening; the lookup returned its own reference to the
    // schema.
    if (source)
        gio->settings_schema_source_unref(source);
    return std::make_unique<SystemDockStore>(std::move(settings));
}

std::optional<std::vector<std::string>> SystemDockStore::persistentApps() const
{
    if (!settings_->settings)
        return std::nullopt;
    // The array is newly allocated and NULL-terminated; it is freed below after its strings are
    // copied.
    gchar** values = GioLibrary::get()->settings_get_strv(settings_->settings.get(), key);
    std::vector<std::string> tiles;
    // Tolerates a null array, which gives an empty list.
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
    // The terminating null marks the end of the string array for set_strv.
    values.push_back(nullptr);
    const GioLibrary* gio = GioLibrary::get();
    // Fails, for example, when the key is not writable.
    if (!gio->settings_set_strv(settings_->settings.get(), key, values.data()))
        return false;
    // Flushes pending writes so the change is durable before returning true.
    gio->settings_sync();
    return true;
}

} // namespace amb
