#pragma once

#include <QFont>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Fonts of the theme. A point is one device-independent pixel, so sizes are pixel sizes. The body face is the
// application font at the weight given; headings use the display face when it can be had.
namespace amb::AxFont {

inline constexpr std::string_view displayPostScriptName = "Fredoka-SemiBold";

// Whether the display face can be used. The first read adds the fonts of `fontsFolder()`; the answer never
// changes afterwards.
bool displayAvailable();

// The display face at `pixels`, else the application font, DemiBold.
QFont display(int pixels);
// The application font at `pixels` and `weight` ("system" and "system rounded" alike).
QFont system(int pixels, QFont::Weight weight);

// ../share/ambrel/Fonts from the program's folder.
std::filesystem::path fontsFolder();

struct Registration {
    // The files given to the font database, in the folder's order.
    std::vector<std::filesystem::path> added;
    // The face with the PostScript name, from the added files or from the installed fonts.
    std::optional<QFont> face;
};

// Adds every .ttf file (any letter case) of `folder` to this process and looks `postScriptName` up: first in
// the added files' name tables, then among the installed fonts. A missing or unreadable folder adds nothing
// and says nothing. Needs a QGuiApplication.
Registration registerFolder(const std::filesystem::path& folder, std::string_view postScriptName);

} // namespace amb::AxFont
