// The provision report of the status reply, read from the file the guest tools leave behind.
#include "AmbAgent/AgentService.h"

#include "AmbCore/Json/JsonText.h"

#include <fstream>
#include <vector>

namespace amb {
namespace {

constexpr std::streamsize reportSizeLimit = 16384;

} // namespace

std::optional<ProvisionReport> AgentService::provisionReport(const std::string& path, bool live,
                                                             GuestLiveSettings* settings)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // Reading stops at the limit: a file that fills it is too large, whatever follows.
    std::vector<char> bytes(reportSizeLimit);
    file.read(bytes.data(), reportSizeLimit);
    if (file.bad())
        return std::nullopt;
    const std::streamsize count = file.gcount();
    if (count >= reportSizeLimit)
        return std::nullopt;
    ProvisionReport report;
    try {
        const auto json = JsonText::parse(std::string_view(bytes.data(), size_t(count)));
        readJson(JsonIn(json), report);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!live)
        return report;
    report.autoLoginUser = settings ? settings->autoLoginUser() : std::nullopt;
    if (const auto fileVault = settings ? settings->fileVaultOn() : std::nullopt)
        report.fileVault = *fileVault;
    return report;
}

} // namespace amb
