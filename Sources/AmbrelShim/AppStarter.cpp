/*
 * Looks up the default GIO handler of the ambrel scheme and launches it with no files and no
 * launch context.
 */
#include "AmbrelShim/AppStarter.h"

#include <gio/gio.h>

#include <memory>

namespace amb {

bool startInstalledApplication()
{
    const std::unique_ptr<GAppInfo, decltype(&g_object_unref)> handler(g_app_info_get_default_for_uri_scheme("ambrel"),
                                                                       g_object_unref);
    if (!handler)
        return false;
    GError* error = nullptr;
    const bool started = g_app_info_launch(handler.get(), nullptr, nullptr, &error);
    // Any launch error is freed and dropped; the caller sees only the boolean.
    if (error)
        g_error_free(error);
    return started;
}

} // namespace amb
