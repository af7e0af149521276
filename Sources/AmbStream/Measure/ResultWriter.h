#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// Writes a bench run's CSV files and text summary into one results folder, each file atomically.
// Failures of the file system are thrown unchanged (std::system_error / std::filesystem::filesystem_error).
struct ResultWriter {
    std::filesystem::path dir;
    std::string prefix;

    // dir/<prefix>-<name>.csv: the header, then each row, every line ending in a line feed; no quoting.
    std::filesystem::path write(const std::string& name, const std::string& header,
                                const std::vector<std::string>& rows) const;
    // dir/<prefix>-<name> holding `text` byte for byte (the caller names the extension).
    std::filesystem::path writeText(const std::string& name, const std::string& text) const;
};

} // namespace amb
