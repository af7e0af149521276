/*
 * Assembles CSV or text content in memory and writes each file atomically under dir, creating the
 * folder first. Every file name begins with the prefix and a dash.
 */
#include "AmbStream/Measure/ResultWriter.h"

#include "AmbCore/Support/AtomicFile.h"

namespace amb {

namespace {

std::filesystem::path writeInto(const std::filesystem::path& dir, const std::string& fileName, const std::string& text)
{
    // An existing folder is no error, so repeated writes into one run's folder succeed.
    std::filesystem::create_directories(dir);
    const auto path = dir / fileName;
    writeFileAtomically(path, text, 0644);
    return path;
}

} // namespace

std::filesystem::path ResultWriter::write(const std::string& name, const std::string& header,
                                          const std::vector<std::string>& rows) const
{
    std::string content = header;
    for (const auto& row : rows) {
        content += '\n';
        content += row;
    }
    content += '\n';
    // Example: prefix "run1" and name "latency" give run1-latency.csv.
    return writeInto(dir, prefix + "-" + name + ".csv", content);
}

std::filesystem::path ResultWriter::writeText(const std::string& name, const std::string& text) const
{
    return writeInto(dir, prefix + "-" + name, text);
}

} // namespace amb
