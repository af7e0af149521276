#pragma once

#include "AmbCore/Diagnostics/DiagnosticEvent.h"
#include "AmbCore/Diagnostics/DiagnosticsSchema.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amb {

// One upload of diagnostics events.
struct DiagnosticsBatch {
    // Version and build of the sending application.
    struct AppPart {
        std::string version;
        std::string build;
        bool operator==(const AppPart&) const = default;
    };

    // Code can only build a consent that says yes; a "false" can only arrive by decoding.
    class Consent {
    public:
        explicit Consent(std::string version) : version_(std::move(version)) {}
        bool diagnostics() const { return diagnostics_; }
        const std::string& version() const { return version_; }
        bool operator==(const Consent&) const = default;

    private:
        Consent() = default;
        bool diagnostics_ = true;
        std::string version_;
        friend void readJson(const JsonIn& in, Consent& consent);
        friend class JsonIn;
        friend struct DiagnosticsBatch;
    };

    DiagnosticsBatch(std::string batch, AppPart app, Consent consent, std::vector<DiagnosticEvent> events)
        : batch(std::move(batch)), app(std::move(app)), consent(std::move(consent)), events(std::move(events))
    {
    }

    // 16 random bytes in unpadded base64url: 22 characters, the last one of A, Q, g or w.
    static std::string newID();

    std::int64_t schema = DiagnosticsSchema::version;
    std::string batch;
    AppPart app;
    Consent consent;
    std::vector<DiagnosticEvent> events;

    bool operator==(const DiagnosticsBatch&) const = default;

private:
    DiagnosticsBatch() = default;
    friend class JsonIn;
};

nlohmann::json writeJson(const DiagnosticsBatch::AppPart& app);
void readJson(const JsonIn& in, DiagnosticsBatch::AppPart& app);
nlohmann::json writeJson(const DiagnosticsBatch::Consent& consent);
void readJson(const JsonIn& in, DiagnosticsBatch::Consent& consent);
// Throws JsonError when an event holds a number that is not finite.
nlohmann::json writeJson(const DiagnosticsBatch& batch);
// Every key is required; one undecodable event fails the whole batch.
void readJson(const JsonIn& in, DiagnosticsBatch& batch);

} // namespace amb
