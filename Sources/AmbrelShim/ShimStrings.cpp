/*
 * Reads translation tables made of `"english" = "translation";` entries, chooses the user's first
 * shipped language, and returns a launcher text in it. `lookup` reads the bundle's table for that
 * language and passes the bytes to `parse`, which uses `quoted` for each string and
 * `skipSpaceAndComments` between tokens. It falls back to the English text at every failure.
 */
#include "AmbrelShim/ShimStrings.h"

#include "AmbCore/Support/Localization.h"

#include <QFile>

namespace amb::ShimStrings {
namespace {

// A quoted string starting at text[i] == '"'; advances i past the closing quote. Empty optional on error.
std::optional<std::string> quoted(std::string_view text, std::size_t& i)
{
    // Escapes `\n`, `\t` and `\r` become control characters; any other escaped character is kept
    // as is, so `\"` gives a quote and `\\` a backslash.
    std::string out;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the very last character cannot be completed, so the string is rejected.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += text[i];
        }
    }
    // The text ended before the closing quote; `i` is left at `text.size()`, so the caller's
    // resync search finds nothing and parsing stops.
    return std::nullopt;
}

void skipSpaceAndComments(std::string_view text, std::size_t& i)
{
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.substr(i, 2) == "/*") {
            const auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (text.substr(i, 2) == "//") {
            const auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            return;
        }
    }
}

} // namespace

std::map<std::string, std::string> parse(std::string_view text)
{
    std::map<std::string, std::string> table;
    // A leading UTF-8 byte order mark is skipped so that it does not hide the first key.
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (true) {
        skipSpaceAndComments(text, i);
        if (i >= text.size())
            break;
        std::optional<std::string> key, value;
        if (text[i] == '"')
            key = quoted(text, i);
        skipSpaceAndComments(text, i);
        if (key && i < text.size() && text[i] == '=') {
            ++i;
            skipSpaceAndComments(text, i);
            if (i < text.size() && text[i] == '"')
                value = quoted(text, i);
            skipSpaceAndComments(text, i);
        }
        // An entry counts only with key, `=`, value and `;` all present. An empty key is dropped,
        // and a repeated key keeps its last value.
        if (key && value && i < text.size() && text[i] == ';') {
            ++i;
            if (!key->empty())
                table[*key] = *value;
            continue;
        }
        // Malformed: resume after the next ";" or line end.
        const auto next = text.find_first_of(";\n", i);
        if (next == std::string_view::npos)
            break;
        // Resuming just past the separator means one bad entry costs at most the rest of its line.
        i = next + 1;
    }
    return table;
}

QString language(const QStringList& uiLanguages)
{
    for (const QString& preferred : uiLanguages) {
        // Only the primary subtag is compared, lowercased: "de-DE", "DE_at" and "de" all give
        // "de".
        const QString code = preferred.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        for (const auto supported : Localization::supportedLanguages) {
            if (code == QLatin1String(supported.data(), static_cast<qsizetype>(supported.size())))
                return code;
        }
    }
    return QStringLiteral("en");
}

QString lookup(const std::filesystem::path& bundle, const QString& language, const char* english)
{
    QFile file(QString::fromStdString(
        (bundle / "Contents" / "Resources" / (language.toStdString() + ".lproj") / "Shim.strings").string()));
    // The tables are a few lines; a larger file is not one of ours.
    if (file.open(QIODevice::ReadOnly) && file.size() < (1 << 20)) {
        const QByteArray bytes = file.readAll();
        // The table is read and parsed again on every lookup; nothing is cached between calls.
        const auto table = parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (const auto found = table.find(english); found != table.end())
            return QString::fromStdString(found->second);
    }
    // Reached when the file is missing, unreadable, 1 MiB or larger, or has no entry for this
    // text.
    return QString::fromUtf8(english);
}

} // namespace amb::ShimStrings
