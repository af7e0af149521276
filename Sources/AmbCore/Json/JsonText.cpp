/*
 * Turns JSON text into nlohmann values and back. Parsing runs nlohmann's parser over a byte range
 * with a callback that throws a private marker type once nesting reaches maxDepth. Every parse
 * failure is rethrown as JsonError(dataCorrupted). Writing walks the value recursively in Writer,
 * appending to one output string; arrays and objects call back into value() with depth + 1, which
 * only the pretty style uses, for indentation. Strings are scanned byte by byte so that valid
 * UTF-8 passes through, each invalid byte becomes U+FFFD and ASCII specials are escaped.
 */
#include "AmbCore/Json/JsonText.h"

#include "AmbCore/Json/JsonError.h"

#include <fmt/format.h>

#include <cmath>

namespace amb::JsonText {
namespace {

// Marker thrown from the parse callback; it has a type of its own so it is told apart from
// nlohmann's exceptions and turned into the nesting message.
struct TooDeep {};

nlohmann::json parseRange(const char* begin, const char* end)
{
    // Called for every parse event; throwing is the only way out of nlohmann's parse loop, and
    // returning true keeps every value, so a text within the limit parses unchanged.
    const nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event,
                                                       nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(begin, end, limit);
    } catch (const TooDeep&) {
        throw JsonError(JsonError::Kind::dataCorrupted, "", "The given data was not valid JSON: too deeply nested.");
    } catch (const nlohmann::json::exception& error) {
        throw JsonError(JsonError::Kind::dataCorrupted, "",
                        std::string("The given data was not valid JSON: ") + error.what());
    }
}

// Length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8Length(std::string_view s, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Lead bytes 0xC0 and 0xC1 and 0xF5 upward fall to the reject branch: the first two only start
    // overlong two-byte forms, the others code points past U+10FFFF.
    const unsigned char c = byte(at);
    size_t length;
    std::uint32_t code;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is rejected rather than read past it.
    if (at + length > s.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC, a three-byte code that passes every
        // check below.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // Overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogate halves are
    // rejected.
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Serialiser that appends to out as it recurses; depth counts the open arrays and objects and only
// sets the pretty indentation.
class Writer {
public:
    explicit Writer(Style style) : pretty_(style == Style::pretty) {}

    void value(const nlohmann::json& v, int depth)
    {
        using T = nlohmann::json::value_t;
        switch (v.type()) {
        case T::null: out.append("null"); break;
        case T::boolean: out.append(v.get<bool>() ? "true" : "false"); break;
        case T::number_integer: fmt::format_to(std::back_inserter(out), "{}", v.get<std::int64_t>()); break;
        case T::number_unsigned: fmt::format_to(std::back_inserter(out), "{}", v.get<std::uint64_t>()); break;
        case T::number_float: number(v.get<double>()); break;
        case T::string: string(v.get_ref<const std::string&>()); break;
        case T::array: array(v, depth); break;
        case T::object: object(v, depth); break;
        // These kinds have no JSON text form.
        case T::binary:
        case T::discarded:
            throw JsonError(JsonError::Kind::invalidValue, "", "Unable to encode a value of this kind in JSON.");
        }
    }

    std::string out;

private:
    void number(double d)
    {
        // NaN and infinities have no JSON spelling, so writing fails with the same text the strict
        // writer uses.
        if (!std::isfinite(d))
            throw JsonError(JsonError::Kind::invalidValue, "",
                            fmt::format("Unable to encode Double.{} directly in JSON.", std::isnan(d) ? "nan" : "infinity"));
        fmt::format_to(std::back_inserter(out), "{}", d);
    }

    // Bytes copied unchanged: printable ASCII except the quote, backslash and slash, which get
    // escapes below.
    static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/'; }

    void string(std::string_view s)
    {
        out.push_back('"');
        for (size_t i = 0; i < s.size();) {
            // Copy a run of characters that need no escaping in one go.
            size_t end = i;
            while (end < s.size() && plain(static_cast<unsigned char>(s[end])))
                ++end;
            out.append(s.data() + i, end - i);
            i = end;
            if (i == s.size())
                break;
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                // Each invalid byte is replaced alone and the scan resumes at the next byte, so a
                // cut-off remnant E2 82 yields two U+FFFD.
                const size_t length = utf8Length(s, i);
                if (length == 0) {
                    out.append("\xEF\xBF\xBD");
                    ++i;
                } else {
                    out.append(s.substr(i, length));
                    i += length;
                }
                continue;
            }
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '/': out.append("\\/"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (c < 0x20)
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
                else
                    out.push_back(static_cast<char>(c));
            }
            ++i;
        }
        out.push_back('"');
    }

    // Pretty style only: a line break and two blanks per level; compact output gets nothing here.
    void newline(int depth)
    {
        if (!pretty_)
            return;
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void array(const nlohmann::json& v, int depth)
    {
        out.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            value(element, depth + 1);
        }
        // An empty array stays [] with no inner break; a non-empty one closes on its own line at
        // the outer indent, so pretty [1,2] becomes four lines with 1 and 2 indented two blanks.
        if (!first)
            newline(depth);
        out.push_back(']');
    }

    // nlohmann's object is a std::map, so iteration is already in ascending byte order of the keys.
    void object(const nlohmann::json& v, int depth)
    {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : v.items()) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            string(key);
            // Pretty style puts blanks on both sides of the colon.
            out.append(pretty_ ? " : " : ":");
            value(element, depth + 1);
        }
        if (!first)
            newline(depth);
        out.push_back('}');
    }

    bool pretty_;
};

} // namespace

nlohmann::json parse(std::string_view text) { return parseRange(text.data(), text.data() + text.size()); }

nlohmann::json parse(std::span<const std::uint8_t> bytes)
{
    // The bytes are viewed as chars so both overloads share one parse path.
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return parseRange(begin, begin + bytes.size());
}

std::string write(const nlohmann::json& value, Style style)
{
    Writer writer(style);
    writer.value(value, 0);
    return std::move(writer.out);
}

} // namespace amb::JsonText
