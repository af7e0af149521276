#pragma once

#include "AmbCore/Support/Error.h"

#include <filesystem>
#include <string>

// Copies a file, a folder tree or a link the way a bundle must be copied to be installed elsewhere: links
// stay links (never followed), files keep their data, modes, times and user attributes, folders their
// attributes and modes. The destination must not exist; it appears complete, in one rename, or not at all.
namespace amb::TreeCopy {

// Shown to users as it stands: "<operation> <path>: <system message> (<errno>)".
class Failure : public Error {
public:
    Failure(std::string path, std::string operation, int errorNumber);

    const std::string& path() const { return path_; }
    const std::string& operation() const { return operation_; }
    int errorNumber() const { return errorNumber_; }
    bool operator==(const Failure& other) const
    {
        return path_ == other.path_ && operation_ == other.operation_ && errorNumber_ == other.errorNumber_;
    }

private:
    std::string path_;
    std::string operation_;
    int errorNumber_;
};

// Throws Failure, or std::filesystem::filesystem_error when a folder cannot be listed. Until the copy is
// complete it is built under a hidden name beside `to` and deleted again on failure, so a copy that is
// interrupted, even by the death of the process, never leaves anything at `to`.
void copy(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace amb::TreeCopy
