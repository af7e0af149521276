/*
 * A value type summarizing one guest session, with its JSON coding declared. Four nested structs
 * group machine, OS, stream, and sleep/wake figures. The top level holds the required machine and
 * host parts plus optional extras. Defaulted equality lets a value decoded from JSON be compared
 * field by field with the one that was written.
 */
#pragma once

#include "AmbCore/Json/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// A summary of one guest session.
struct SessionMetrics {
    struct MacInfo {
        std::string model;
        std::string chip;
        // Physical memory in whole GiB, rounded down.
        std::int64_t ramGB = 0;
        bool operator==(const MacInfo&) const = default;
    };
    struct OSInfo {
        std::string os;
        std::optional<std::string> build;
        bool operator==(const OSInfo&) const = default;
    };
    // Any of the four figures may be missing on its own.
    struct Stream {
        std::optional<double> fpsMedian;
        std::optional<double> fpsMin;
        std::optional<std::int64_t> latencyP50Ms;
        std::optional<std::int64_t> latencyP95Ms;
        bool operator==(const Stream&) const = default;
    };
    // Counts of sleep/wake attempts and of those that succeeded. The reader does not check `ok`
    // against `attempts`.
    struct SleepWake {
        std::int64_t attempts = 0;
        std::int64_t ok = 0;
        bool operator==(const SleepWake&) const = default;
    };

    MacInfo mac;
    OSInfo host;
    std::optional<OSInfo> guest;
    std::optional<std::int64_t> agentProto;
    std::optional<Stream> stream;
    std::optional<std::int64_t> guestMemoryMB;
    std::optional<SleepWake> sleepWake;
    std::optional<std::vector<std::string>> errors;
    std::optional<std::int64_t> durationS;

    // The defaulted comparison uses `==` on the doubles too, so a NaN frame rate never compares
    // equal, not even to itself.
    bool operator==(const SessionMetrics&) const = default;
};

nlohmann::json writeJson(const SessionMetrics::MacInfo& mac);
void readJson(const JsonIn& in, SessionMetrics::MacInfo& mac);
nlohmann::json writeJson(const SessionMetrics::OSInfo& os);
void readJson(const JsonIn& in, SessionMetrics::OSInfo& os);
// A frame rate that is not finite throws JsonError: the document is not encodable.
nlohmann::json writeJson(const SessionMetrics::Stream& stream);
void readJson(const JsonIn& in, SessionMetrics::Stream& stream);
nlohmann::json writeJson(const SessionMetrics::SleepWake& sleepWake);
void readJson(const JsonIn& in, SessionMetrics::SleepWake& sleepWake);

void writeFields(const SessionMetrics& metrics, JsonObjectOut& out);
nlohmann::json writeJson(const SessionMetrics& metrics);
void readJson(const JsonIn& in, SessionMetrics& metrics);

} // namespace amb
