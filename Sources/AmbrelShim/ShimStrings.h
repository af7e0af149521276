#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace amb::ShimStrings {

// The launcher's own texts: "<english>" = "<translation>"; lines of a Shim.strings table. Comments and
// malformed lines are skipped.
std::map<std::string, std::string> parse(std::string_view text);

// The first of the user's languages (most preferred first, as "de-DE" or "de") that launchers ship;
// "en" when none is.
QString language(const QStringList& uiLanguages);

// The text from <bundle>/Contents/Resources/<language>.lproj/Shim.strings, the English text when the table
// or the entry is missing.
QString lookup(const std::filesystem::path& bundle, const QString& language, const char* english);

} // namespace amb::ShimStrings
