/*
 * Hand-assembles binary and XML property lists for parser tests. Objects are pre-encoded strings,
 * containers refer to other objects by index through plistRef, and assembleBinaryPlist lays the
 * objects out after the header, then adds an offset table and a trailer. topDictionary's
 * dictionary refers to object 4, so each binary builder must append that object.
 */
#include "Support/HostilePlists.h"

#include <cstdint>

namespace amb::test {
namespace {

void appendBigEndian(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string asciiString(const std::string& text)
{
    // The length is ORed into the marker's low four bits, so only texts under 16 bytes encode as
    // intended.
    return std::string(1, static_cast<char>(0x50 | text.size())) + text;
}

// Objects 0 to 2: the top dictionary { CFBundleName = Hostile; x = <object 3> } and its key and value.
std::vector<std::string> topDictionary()
{
    return {plistContainer('D', 2) + plistRef(1) + plistRef(3) + plistRef(2) + plistRef(4), asciiString("CFBundleName"),
            asciiString("Hostile"), asciiString("x")};
}

} // namespace

std::string plistRef(std::size_t object)
{
    std::string out;
    appendBigEndian(out, object, 4);
    return out;
}

std::string plistContainer(char kind, std::size_t count)
{
    const std::uint8_t type = kind == 'D' ? 0xD0 : 0xA0;
    // Counts up to 14 fit in the marker. Larger ones set its low bits to 0x0F and add an integer
    // marker and a 4-byte count, so an array of 16 begins AF 12 00 00 00 10.
    if (count < 15)
        return std::string(1, static_cast<char>(type | count));
    std::string out(1, static_cast<char>(type | 0x0F));
    out.push_back(static_cast<char>(0x12));
    appendBigEndian(out, count, 4);
    return out;
}

std::string assembleBinaryPlist(const std::vector<std::string>& objects, std::size_t top)
{
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets)
        appendBigEndian(out, offset, 4);
    // Trailer: six zero bytes, then the offset and reference sizes, then the object count, top
    // index and table position, 8 bytes each.
    out.append(6, '\0');
    out.push_back(4); // offset size
    out.push_back(4); // reference size
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, table, 8);
    return out;
}

std::string deepXmlPlist(std::size_t levels)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleName</key><string>Hostile</string><key>x</key>";
    for (std::size_t i = 1; i < levels; ++i)
        out += "<array>";
    for (std::size_t i = 1; i < levels; ++i)
        out += "</array>";
    return out + "</dict></plist>\n";
}

std::string deepBinaryPlist(std::size_t levels)
{
    auto objects = topDictionary();
    // Object 4 onwards: arrays, each holding the next; the last one empty.
    for (std::size_t i = 1; i < levels; ++i) {
        const bool last = i + 1 == levels;
        // objects.size() is this array's own index, so +1 names the next one pushed; with levels
        // 3, object 4 refers to 5 and 5 is empty.
        objects.push_back(last ? plistContainer('A', 0) : plistContainer('A', 1) + plistRef(objects.size() + 1));
    }
    // With levels 0 or 1 the loop adds nothing, so this fills object 4.
    if (levels < 2)
        objects.push_back(plistContainer('A', 0));
    return assembleBinaryPlist(objects);
}

std::string sharedReferencePlist(std::size_t levels, std::size_t fanout)
{
    auto objects = topDictionary();
    // Object 4 is the top array; each array refers `fanout` times to the next; the last refers to a string.
    for (std::size_t i = 0; i < levels; ++i) {
        std::string array = plistContainer('A', fanout);
        for (std::size_t j = 0; j < fanout; ++j)
            array += plistRef(objects.size() + 1);
        objects.push_back(array);
    }
    objects.push_back(asciiString("leaf"));
    return assembleBinaryPlist(objects);
}

std::string nulKeyPlist()
{
    auto objects = topDictionary();
    // Key x (object 3) becomes a three-byte key with a NUL inside, and the appended object 4, the
    // string "x", becomes its value.
    objects[3] = asciiString(std::string("a\0b", 3));
    objects.push_back(asciiString("x"));
    return assembleBinaryPlist(objects);
}

} // namespace amb::test
