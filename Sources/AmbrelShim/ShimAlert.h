#pragma once

#include <QString>

#include <filesystem>

namespace amb::ShimAlert {

inline constexpr const char* message = "Ambrel is not installed";
inline constexpr const char* information = "This app runs through Ambrel. Install or open Ambrel and try again.";

// Shows the modal "not installed" alert in `language`, with the texts of the launcher's own tables, and
// returns when the user has dismissed it. Main thread.
void show(const std::filesystem::path& bundle, const QString& language);

} // namespace amb::ShimAlert
