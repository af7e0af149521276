#pragma once

#include <filesystem>

namespace amb {

// Owns a folder that its maker has just created (a work folder beside a share, a staging folder): deletes
// it with everything in it when this goes out of scope, however the work ended, without following links;
// a failing deletion is ignored.
class ScopedFolder {
public:
    explicit ScopedFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScopedFolder();
    ScopedFolder(const ScopedFolder&) = delete;
    ScopedFolder& operator=(const ScopedFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace amb
