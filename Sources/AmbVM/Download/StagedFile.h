#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <filesystem>
#include <string>

namespace amb {

// A file in a folder that no one else sees until it is placed: unnamed (O_TMPFILE) where the file system
// allows it, else under a hidden name (".<name>.partial-XXXXXX") that is removed again unless the file is
// placed. A hidden file stays locked (flock) while its owner lives, so that the leftovers of a killed process
// can be told from the files of live ones.
class StagedFile {
public:
    enum class Naming {
        unnamedWhereSupported,
        // The form file systems without O_TMPFILE get; chosen directly only by tests.
        hidden,
    };

    // Throws std::system_error when the folder cannot take a new file.
    StagedFile(const std::filesystem::path& folder, const std::string& name,
               Naming naming = Naming::unnamedWhereSupported);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int fd() const { return fd_.get(); }
    // Empties the file for a fresh start.
    void clear();
    // Gives the file the name `destination`, which must not exist yet; throws std::system_error otherwise.
    void place(const std::filesystem::path& destination);

    // Deletes the hidden files in `folder` that no live StagedFile holds (those a killed process left).
    // Names of another form, links and folders stay; errors are ignored.
    static void removeLeftovers(const std::filesystem::path& folder);

private:
    void createHidden(const std::filesystem::path& folder, const std::string& name);

    UniqueFd fd_;
    std::filesystem::path hiddenPath_;
    bool placed_ = false;
};

} // namespace amb
