#pragma once

#include <filesystem>
#include <string>

namespace amb {

// Makes this program the desktop's handler of "ambrel" URLs, so that a launcher that finds no running
// application can start it: an "ambrel.desktop" entry in the applications folder and the default handler in
// the user's mimeapps.list. Files are rewritten only when their content would change. Any thread.
namespace SchemeRegistration {

inline constexpr std::string_view entryName = "ambrel.desktop";
inline constexpr std::string_view mimeType = "x-scheme-handler/ambrel";

// The entry that runs `program` with the URL.
std::string desktopEntry(const std::filesystem::path& program);
// `list` (a mimeapps.list's text, possibly empty) with our entry as the default handler; every other line kept.
std::string withDefaultHandler(const std::string& list);
// `list` without our default-handler line; a handler the user chose instead, and every other line, stay.
std::string withoutDefaultHandler(const std::string& list);

// Writes what differs; answers whether anything was written. Throws std::system_error.
bool apply(const std::filesystem::path& program, const std::filesystem::path& applicationsFolder,
           const std::filesystem::path& mimeAppsList);
// The same for this user's folders (the data folder's "applications", the configuration's mimeapps.list).
bool applyForUser(const std::filesystem::path& program);

} // namespace SchemeRegistration
} // namespace amb
