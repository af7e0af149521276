/*
 * Builds the null-terminated argv and envp arrays for execve from spawn options, keeping the
 * strings in the object so the arrays can point into them.
 */
#include "AmbCore/Support/ExecVectors.h"

extern char** environ;

namespace amb {
namespace {

// The pointers stay valid only while `strings` is not resized, so both arrays are built after the
// strings are final.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& string : strings)
        result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ExecVectors::ExecVectors(const SpawnOptions& options)
    : arguments_ {options.program.string()}, inherit_(!options.environment)
{
    arguments_.insert(arguments_.end(), options.arguments.begin(), options.arguments.end());
    if (options.environment)
        for (const auto& [name, value] : *options.environment)
            variables_.push_back(name + "=" + value);
    argv_ = pointers(arguments_);
    envp_ = pointers(variables_);
}

char* const* ExecVectors::envp() const
{
    return inherit_ ? environ : envp_.data();
}

} // namespace amb
