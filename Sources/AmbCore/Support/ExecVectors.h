#pragma once

#include "AmbCore/Support/ChildProcess.h"

#include <string>
#include <vector>

namespace amb {

// The argument and environment vectors a start of `options` hands to exec: the program's name first, then
// its arguments; the given variables as "NAME=value", or this process's environment when none are given.
// The pointers point into the object's own strings, so it neither copies nor moves.
class ExecVectors {
public:
    explicit ExecVectors(const SpawnOptions& options);
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const;

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> variables_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    bool inherit_;
};

} // namespace amb
