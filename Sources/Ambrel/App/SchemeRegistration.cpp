/*
 * Builds the desktop entry and the mimeapps.list line that make this program the handler of its
 * URL scheme, and writes them. desktopEntry, withDefaultHandler and withoutDefaultHandler only
 * transform text. apply compares each result with the file on disk and writes it through
 * writeIfChanged, so repeated calls leave unchanged files untouched. withoutDefaultHandler undoes
 * the mimeapps.list part, leaving other sections and keys as they were.
 */
#include "Ambrel/App/SchemeRegistration.h"

#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/FileText.h"
#include "AmbCore/Support/Folders.h"
#include "Ambrel/Launchers/DesktopEntry.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace amb::SchemeRegistration {
namespace {

constexpr std::string_view defaultsSection = "[Default Applications]";

bool writeIfChanged(const std::filesystem::path& file, const std::string& contents, unsigned mode)
{
    // A missing or unreadable file compares unequal and is written.
    if (readFileText(file) == contents)
        return false;
    writeFileAtomically(file, contents, mode);
    return true;
}

bool isKey(std::string_view line, std::string_view key)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    auto name = line.substr(0, equals);
    // Blanks before "=" are ignored, so "x-scheme-handler/ambrel = other.desktop" still counts as
    // this key.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name == key;
}

} // namespace

std::string desktopEntry(const std::filesystem::path& program)
{
    DesktopEntry entry{"Ambrel", program, std::nullopt, {std::string(mimeType)}};
    std::string text = entry.text();
    // The URL, not documents: one argument, as the desktop hands URLs to a handler.
    const std::string files = " %F\n";
    // Only the first " %F" at a line's end is replaced. An entry without one is kept as it is.
    if (const auto at = text.find(files); at != std::string::npos)
        text.replace(at, files.size(), " %u\n");
    return text + "NoDisplay=true\n";
}

std::string withDefaultHandler(const std::string& list)
{
    const std::string line = std::string(mimeType) + "=" + std::string(entryName);
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);

    bool inDefaults = false;
    bool placed = false;
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (!l.empty() && l.front() == '[') {
            // The defaults section ends without our key: the line goes at its end, before the next
            // header.
            if (inDefaults && !placed) {
                out.push_back(line);
                placed = true;
            }
            inDefaults = l == defaultsSection;
        } else if (inDefaults && isKey(l, mimeType)) {
            if (!placed)
                out.push_back(line);
            placed = true;
            continue;
        }
        out.push_back(l);
    }
    // With no defaults section, a new one is appended after a blank line; an empty list becomes
    // "[Default Applications]" followed by our line. When the defaults section was the last
    // section, the line is added at its end.
    if (!placed) {
        if (!inDefaults) {
            if (!out.empty() && !out.back().empty())
                out.emplace_back();
            out.emplace_back(defaultsSection);
        }
        out.push_back(line);
    }
    std::string text;
    for (const auto& l : out)
        text += l + "\n";
    return text;
}

std::string withoutDefaultHandler(const std::string& list)
{
    const std::string ours = std::string(mimeType) + "=" + std::string(entryName);
    std::istringstream in(list);
    std::string text;
    bool inDefaults = false;
    // Only our exact line inside the defaults section is dropped. The same key naming another
    // handler, or written with blanks, stays.
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.front() == '[')
            inDefaults = l == defaultsSection;
        else if (inDefaults && l == ours)
            continue;
        text += l + "\n";
    }
    return text;
}

bool apply(const std::filesystem::path& program, const std::filesystem::path& applicationsFolder,
           const std::filesystem::path& mimeAppsList)
{
    bool changed = writeIfChanged(applicationsFolder / entryName, desktopEntry(program), 0644);
    // A missing mimeapps.list is treated as empty, so it is created holding just our section.
    changed |= writeIfChanged(mimeAppsList, withDefaultHandler(readFileText(mimeAppsList).value_or("")), 0644);
    return changed;
}

bool applyForUser(const std::filesystem::path& program)
{
    return apply(program, DesktopEntry::folder(), Folders::configuration() / "mimeapps.list");
}

} // namespace amb::SchemeRegistration
