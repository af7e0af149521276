#pragma once

#include <filesystem>

namespace amb {

// A private work folder beside a share (ShareIO::makeWorkFolder), deleted with everything in it when this
// goes out of scope, however the work ended; a failing deletion is ignored.
class WorkFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    explicit WorkFolder(const std::filesystem::path& shareRoot);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace amb
