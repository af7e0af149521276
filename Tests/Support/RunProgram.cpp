/*
 * Runs a program through ProcessRunner without inherited input and copies its outcome into a
 * ProgramResult.
 */
#include "Support/RunProgram.h"

#include "AmbCore/Support/ProcessRunner.h"

namespace amb::test {

ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::optional<std::filesystem::path>& workingFolder, std::chrono::milliseconds deadline,
                         std::optional<std::uint64_t> memoryLimit)
{
    // prlimit sets the limit and then becomes the program, so the limit holds from its first instruction.
    SpawnOptions options {program, arguments};
    // For example, a limit of 1048576 runs /usr/bin/prlimit --data=1048576 -- <program>
    // <arguments>; the -- stops prlimit from reading the program's own arguments as its options.
    if (memoryLimit) {
        options.program = "/usr/bin/prlimit";
        options.arguments = {"--data=" + std::to_string(*memoryLimit), "--", program.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    }
    options.environment = environment;
    options.workingFolder = workingFolder;
    options.inheritInput = false;
    ProcessResult run = ProcessRunner::run(std::move(options), deadline);
    ProgramResult result;
    result.timedOut = run.timedOut;
    // A timed-out run keeps exitCode at -1, and so does a run that has no exit code.
    if (!run.timedOut)
        result.exitCode = run.status.exitCode().value_or(-1);
    result.out = std::move(run.output);
    result.err = std::move(run.errors);
    return result;
}

} // namespace amb::test
