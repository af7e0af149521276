/*
 * Renders a scan report as a fixed-width text table. The output is a translated header row, a
 * rule, one row per listed app, another rule, the translated summary and, when any intelOnly app
 * exists, a closing line. Each column goes through cell, which counts graphemes rather than bytes.
 * Names with accents or combining marks therefore keep the columns aligned.
 */
#include "ScanReport.h"

#include "ScanStrings.h"

#include "AmbCore/Scanner/Graphemes.h"
#include "AmbCore/Scanner/Utf8.h"

#include <fmt/format.h>

namespace amb::scan {
namespace {

// The column widths are counted in graphemes. The status column is last and is not padded.
constexpr std::size_t nameWidth = 34;
constexpr std::size_t versionWidth = 14;
constexpr std::size_t archWidth = 18;

std::string separator()
{
    std::string line;
    // The rule is 80 copies of a box-drawing character, so it is built in a loop rather than with
    // the std::string fill constructor, which repeats a single char only.
    for (int i = 0; i < 80; ++i)
        line += "─";
    return line;
}

std::string_view statusWord(ArchClass archClass)
{
    switch (archClass) {
    case ArchClass::intelOnly: return S(Text::intelOnly);
    case ArchClass::universal: return S(Text::universal);
    case ArchClass::appleSilicon: return S(Text::appleSilicon);
    case ArchClass::legacy32bit: return S(Text::bits32);
    case ArchClass::unknown: return S(Text::unknown);
    }
    // Reached only for a value outside the listed enumerators, which is then shown as unknown.
    return S(Text::unknown);
}

} // namespace

std::string cell(std::string_view raw, std::size_t width)
{
    // Names and versions come from the bundles: a control character in them must not reach the terminal.
    const std::string text = Utf8::printable(raw);
    const std::size_t length = Graphemes::count(text);
    // For example, a 6-grapheme name in the 34-wide column gets 28 spaces. A name of exactly 34
    // graphemes fails this test too and is cut to 33 graphemes plus "…", so cells never run into
    // each other.
    if (length < width)
        return std::string(text) + std::string(width - length, ' ');
    return std::string(Graphemes::prefix(text, width - 1)) + "…";
}

std::string textReport(const AppScanner::Report& report, bool all)
{
    std::string out;
    out += cell(S(Text::app), nameWidth) + cell(S(Text::version), versionWidth) + cell(S(Text::architectures), archWidth);
    out += std::string(S(Text::status)) + "\n";
    out += separator() + "\n";
    for (const auto& app : report.apps) {
        // Without --all, only intelOnly and legacy32bit rows are printed, but the summary below
        // still counts every app.
        if (!all && app.archClass != ArchClass::intelOnly && app.archClass != ArchClass::legacy32bit)
            continue;
        std::string archs;
        for (const auto& arch : app.archs)
            archs += (archs.empty() ? "" : ",") + arch.description();
        out += cell(app.name, nameWidth) + cell(app.version.value_or("-"), versionWidth) + cell(archs, archWidth);
        out += std::string(statusWord(app.archClass)) + "\n";
    }
    out += separator() + "\n";
    const auto count = [&](ArchClass archClass) { return std::to_string(report.count(archClass)); };
    // The values follow the placeholder order of Text::summary: total apps, the duration to two
    // decimals, then the five class counts.
    out += fill(S(Text::summary),
                {std::to_string(report.apps.size()), fmt::format("{:.2f}", report.durationSeconds), count(ArchClass::intelOnly),
                 count(ArchClass::universal), count(ArchClass::appleSilicon), count(ArchClass::legacy32bit),
                 count(ArchClass::unknown)});
    out += "\n";
    if (report.count(ArchClass::intelOnly) > 0)
        out += std::string(S(Text::closing)) + "\n";
    return out;
}

} // namespace amb::scan
