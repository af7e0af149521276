/*
 * Reads a file whole, in binary mode so the bytes pass unchanged, and gives nothing on an open or
 * read failure.
 */
#include "AmbCore/Support/FileText.h"

#include <fstream>
#include <sstream>

namespace amb {

std::optional<std::string> readFileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

} // namespace amb
