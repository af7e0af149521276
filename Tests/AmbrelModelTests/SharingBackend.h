#pragma once

#include "Support/Session/SessionTestSupport.h"

#include <filesystem>
#include <vector>

namespace amb::test {

// A fake guest backend that records the shared folders it is handed, with its own share at a folder of the
// test's choosing.
class SharingBackend : public FakeBackend {
public:
    explicit SharingBackend(std::filesystem::path share = "/shared") : FakeBackend(true), share_(std::move(share)) {}
    std::filesystem::path sharedFolder() const override { return share_; }
    void setUserFolders(std::vector<SharedFolder> folders) override { handed.push_back(std::move(folders)); }

    std::vector<std::vector<SharedFolder>> handed;

private:
    std::filesystem::path share_;
};

} // namespace amb::test
