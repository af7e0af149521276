#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace amb::test {

struct ProgramResult {
    int exitCode = -1;     // -1 when killed by a signal or the deadline
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (no shell) in `workingFolder` (when given) with exactly the environment
// `environment`, collecting both outputs; kills it when it outlives `deadline`. With `memoryLimit`, the
// child's heap (data segment and private mappings) cannot grow past that many bytes.
ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::optional<std::filesystem::path>& workingFolder = std::nullopt,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30),
                         std::optional<std::uint64_t> memoryLimit = std::nullopt);

} // namespace amb::test
