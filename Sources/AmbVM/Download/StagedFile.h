#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <filesystem>
#include <string>

namespace amb {

// A file in a folder that no one else sees until it is placed: unnamed (O_TMPFILE) where the file system
// allows it, else under a hidden name that is removed again unless the file is placed.
class StagedFile {
public:
    // Throws std::system_error when the folder cannot take a new file.
    StagedFile(const std::filesystem::path& folder, const std::string& name);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int fd() const { return fd_.get(); }
    // Empties the file for a fresh start.
    void clear();
    // Gives the file the name `destination`, which must not exist yet; throws std::system_error otherwise.
    void place(const std::filesystem::path& destination);

private:
    UniqueFd fd_;
    std::filesystem::path hiddenPath_;
    bool placed_ = false;
};

} // namespace amb
