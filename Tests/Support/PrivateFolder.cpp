#include "Support/PrivateFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace amb::test {

PrivateFolder::PrivateFolder()
{
    const auto parent = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "private-test-folders";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "f-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

PrivateFolder::~PrivateFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace amb::test
