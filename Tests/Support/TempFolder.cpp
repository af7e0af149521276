/*
 * Makes a uniquely named folder under the system's temporary folder and removes it, with
 * everything in it, when the object is destroyed.
 */
#include "Support/TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace amb::test {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the string's buffer holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

} // namespace amb::test
