// Compatibility database documents from arbitrary bytes: decoding either fails with a JSON or schema error
// or gives a database that encodes and decodes back to itself; lookups and version comparison never crash.
#include "AmbCore/Compat/CompatDatabase.h"
#include "AmbCore/Compat/CompatError.h"
#include "AmbCore/Compat/VersionNumber.h"
#include "AmbCore/Json/JsonError.h"
#include "AmbCore/Json/JsonText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view left = text.substr(0, size / 2), right = text.substr(size / 2);
    const int forward = amb::VersionNumber::compare(left, right);
    if (forward != -amb::VersionNumber::compare(right, left) || amb::VersionNumber::compare(left, left) != 0)
        std::abort();
    if (amb::VersionNumber::parts(text).size() > 6)
        std::abort();

    try {
        const auto db = amb::CompatDatabase::decode(text);
        if (db.schema != amb::CompatDatabase::schemaVersion)
            std::abort();
        const auto again = amb::CompatDatabase::decode(amb::JsonText::write(amb::writeJson(db)));
        if (!(again == db))
            std::abort();
        // An entry without a range matches its own identifier for any version.
        for (const auto& entry : db.apps)
            if (!entry.versions && !db.entry(entry.bundleID, std::nullopt))
                std::abort();
        (void)db.entry(std::string(left), std::string(right));
    } catch (const amb::JsonError&) {
    } catch (const amb::CompatError& error) {
        if (error.kind() != amb::CompatError::Kind::unsupportedSchema)
            std::abort();
    }
    return 0;
}
