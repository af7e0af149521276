/*
 * Makes batch identifiers and converts a diagnostics batch and its app and consent parts to and
 * from JSON. Reading fills each member from a required key. For Consent it writes the private
 * fields directly, which is the only way a consent saying false can arise.
 */
#include "AmbCore/Diagnostics/DiagnosticsBatch.h"

#include "AmbCore/Diagnostics/DiagnosticsJson.h"
#include "AmbCore/Json/Base64.h"
#include "AmbCore/Support/CryptoLibrary.h"

#include <array>
#include <cstdlib>

namespace amb {

std::string DiagnosticsBatch::newID()
{
    std::array<std::uint8_t, 16> bytes{};
    // RAND_bytes reports success only by returning 1.
    if (CryptoLibrary::get().RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        std::abort(); // without a working random source no identifier may be made up
    std::string id;
    // Standard base64 of 16 bytes is 24 characters ending in "==". Mapping + to -, / to _ and
    // dropping = gives the 22-character base64url form.
    for (char c : Base64::encode(bytes)) {
        if (c == '+')
            id.push_back('-');
        else if (c == '/')
            id.push_back('_');
        else if (c != '=')
            id.push_back(c);
    }
    return id;
}

nlohmann::json writeJson(const DiagnosticsBatch::AppPart& app)
{
    return JsonObjectOut().set("version", app.version).set("build", app.build).take();
}

void readJson(const JsonIn& in, DiagnosticsBatch::AppPart& app)
{
    app.version = in.required<std::string>("version");
    app.build = in.required<std::string>("build");
}

nlohmann::json writeJson(const DiagnosticsBatch::Consent& consent)
{
    return JsonObjectOut().set("diagnostics", consent.diagnostics()).set("version", consent.version()).take();
}

void readJson(const JsonIn& in, DiagnosticsBatch::Consent& consent)
{
    // The friend declaration in Consent grants this direct access; the public constructor always
    // sets diagnostics to true.
    consent.diagnostics_ = in.required<bool>("diagnostics");
    consent.version_ = in.required<std::string>("version");
}

nlohmann::json writeJson(const DiagnosticsBatch& batch)
{
    // Keys are written in the same order the reader expects them, and events go through
    // DiagnosticEvent's flat form.
    return JsonObjectOut()
        .set("schema", batch.schema)
        .set("batch", batch.batch)
        .set("app", batch.app)
        .set("consent", batch.consent)
        .set("events", batch.events)
        .take();
}

void readJson(const JsonIn& in, DiagnosticsBatch& batch)
{
    batch.schema = DiagnosticsJson::requiredWholeInt(in, "schema");
    batch.batch = in.required<std::string>("batch");
    // The nested parts decode through the AppPart and Consent readers above, so a missing inner
    // key fails the whole batch too.
    batch.app = in.required<DiagnosticsBatch::AppPart>("app");
    batch.consent = in.required<DiagnosticsBatch::Consent>("consent");
    batch.events = in.required<std::vector<DiagnosticEvent>>("events");
}

} // namespace amb
