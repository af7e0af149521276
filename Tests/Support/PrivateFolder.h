#pragma once

#include <filesystem>

namespace amb::test {

// A fresh folder, private to this user and away from world-writable places (the agent refuses to work in
// those), removed with everything in it at the end. It lies in the user's runtime folder or, without one, in
// the user's cache folder, never beside the checkout or the build, so tests run wherever those lie. Other users
// cannot reach it: a socket that another user must dial belongs in a TempFolder.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

} // namespace amb::test
