#include "AmbVM/Download/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace amb {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

StagedFile::StagedFile(const std::filesystem::path& folder, const std::string& name)
{
    fd_.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
    if (fd_)
        return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail(folder.string());
    std::string pattern = (folder / ("." + name + ".partial-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_.reset(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd_)
        fail(folder.string());
    hiddenPath_ = buffer.data();
}

StagedFile::~StagedFile()
{
    if (!placed_ && !hiddenPath_.empty())
        ::unlink(hiddenPath_.c_str());
}

void StagedFile::clear()
{
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0)
        fail("truncate");
}

void StagedFile::place(const std::filesystem::path& destination)
{
    if (hiddenPath_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) != 0)
            fail(destination.string());
    } else if (::renameat2(AT_FDCWD, hiddenPath_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        fail(destination.string());
    }
    placed_ = true;
}

} // namespace amb
