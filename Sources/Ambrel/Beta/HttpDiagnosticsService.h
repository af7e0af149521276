#pragma once

#include "AmbCore/Support/Log.h"
#include "Ambrel/Beta/DiagnosticsService.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace amb {

// The maker's server over HTTPS with libcurl: POSTs of JSON to "diagnostics", "report" and
// "diagnostics/delete" under one base address, TLS always verified, redirects never followed, answers capped
// at 64 KiB. The installation token goes with every request as a header and nowhere else; it is read or made
// at the first request. Answers: no answer → network; status ≥ 400 → server with the code and message of a
// JSON object body; 2xx with an empty body or a JSON object → success; anything else → badResponse.
class HttpDiagnosticsService : public DiagnosticsService {
public:
    static constexpr std::size_t maxAnswer = 64u << 10;
    static constexpr std::string_view tokenHeader = "X-Ambrel-Installation";

    struct Options {
        // Ends with "/"; only an https address is used.
        std::string base;
        std::filesystem::path tokenFile;
        // A CA bundle to trust instead of the system's (tests).
        std::optional<std::filesystem::path> caBundle;
        std::chrono::seconds connectTimeout {30};
        std::chrono::seconds timeout {60};
    };

    explicit HttpDiagnosticsService(Options options);
    // The maker's server, with the token kept in the Ambrel data folder.
    static std::shared_ptr<HttpDiagnosticsService> standard();

    void postBatch(const std::string& body) override;
    std::optional<std::string> postReport(const std::string& body) override;
    void postDeletion() override;

private:
    struct Answer {
        long status = 0;
        std::string body;
    };
    // The 2xx answer's body; every other outcome throws.
    std::string post(std::string_view path, const std::string& body);
    Answer exchange(const std::string& url, const std::string& body);
    std::string token();

    const Options options_;
    const Log log_ {"com.ambrel.app", "diagnostics"};
    std::mutex tokenLock_;
    std::optional<std::string> token_;
};

} // namespace amb
