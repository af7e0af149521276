/*
 * Converts the user's settings to and from JSON. Writing emits every field, with the codec as its
 * raw number and the shared folder names only when present. Reading resets to the defaults and
 * then fills each key through the tolerant reader, so a key that fails keeps its default while the
 * rest still load.
 */
#include "AmbCore/Model/AmbrelSettings.h"

#include "AmbCore/Json/TolerantJson.h"

namespace amb {
namespace {

// Reads the key as an 8-bit number and maps it to a VideoCodec. A number with no matching codec
// fails this key, so the settings keep their default codec.
VideoCodec readCodec(const JsonIn& in)
{
    const auto codec = VideoCodecs::fromRaw(in.as<std::uint8_t>());
    if (!codec)
        in.fail(JsonError::Kind::dataCorrupted, "Cannot initialize VideoCodec from invalid UInt8 value");
    return *codec;
}

} // namespace

nlohmann::json writeJson(const AmbrelSettings& settings)
{
    auto out = JsonObjectOut()
                   .set("cpuCount", settings.cpuCount)
                   .set("memoryGB", settings.memoryGB)
                   .set("idleSuspendMinutes", settings.idleSuspendMinutes)
                   .set("showDebugVMWindow", settings.showDebugVMWindow)
                   .set("simulationMode", settings.simulationMode)
                   .set("codec", VideoCodecs::rawValue(settings.codec))
                   .set("addToDock", settings.addToDock)
                   .set("sharedFolders", settings.sharedFolders);
    // The map is written through writeMap and only when present, so an absent map is left out like
    // the other optionals.
    if (settings.sharedFolderNames)
        out.set("sharedFolderNames", TolerantJson::writeMap(*settings.sharedFolderNames));
    return out.take();
}

void readJson(const JsonIn& in, AmbrelSettings& settings)
{
    using namespace TolerantJson;
    in.object();
    // Resetting first means keys missing from the input end as defaults, not as values left over
    // from what `settings` held before.
    settings = {};
    readKey(in, "cpuCount", settings.cpuCount);
    readKey(in, "memoryGB", settings.memoryGB);
    readKey(in, "idleSuspendMinutes", settings.idleSuspendMinutes);
    readKey(in, "showDebugVMWindow", settings.showDebugVMWindow);
    readKey(in, "simulationMode", settings.simulationMode);
    readKey(in, "codec", settings.codec, readCodec);
    readKey(in, "addToDock", settings.addToDock);
    readKey(in, "sharedFolders", settings.sharedFolders);
    // The lambda wraps the read map in an optional, so a present, readable key makes the field
    // present and any other case leaves it absent.
    readKey(in, "sharedFolderNames", settings.sharedFolderNames,
            [](const JsonIn& value) { return std::optional(mapOf<std::string>(value)); });
}

} // namespace amb
