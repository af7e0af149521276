#pragma once

#include "AmbCore/Diagnostics/SessionMetrics.h"

#include <filesystem>
#include <optional>
#include <string>

namespace amb {

// The host figures a session summary carries, read from this computer: the DMI product name, the processor's
// model name, /etc/os-release and the physical memory. Each gives nothing when the schema refuses its value.
struct HostInfo {
    std::filesystem::path productName = "/sys/class/dmi/id/product_name";
    std::filesystem::path cpuInfo = "/proc/cpuinfo";
    std::filesystem::path osRelease = "/etc/os-release";

    std::optional<SessionMetrics::MacInfo> macInfo() const;
    std::optional<SessionMetrics::OSInfo> hostOS() const;

    // "12" → "12.0", "12.4.1" stays, a patch of 0 is left out; "(BUILD_ID)" when the file has one.
    static std::string osText(std::string_view osRelease);
    static std::int64_t physicalMemory();
};

} // namespace amb
