#include "AmbCore/Scanner/PlistLimits.h"

#include <unordered_map>
#include <vector>

namespace amb::PlistLimits {
namespace {

constexpr std::string_view binaryMagic = "bplist00";
constexpr std::size_t trailerSize = 32;

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Where `terminator` ends, searching from `from`; npos when it never comes.
std::size_t after(std::string_view text, std::size_t from, std::string_view terminator)
{
    const auto found = text.find(terminator, from);
    return found == std::string_view::npos ? found : found + terminator.size();
}

bool isContainerTag(std::string_view text, std::size_t nameStart)
{
    for (const std::string_view name : {std::string_view("dict"), std::string_view("array")}) {
        if (!startsWith(text, nameStart, name))
            continue;
        const std::size_t end = nameStart + name.size();
        if (end >= text.size() || text[end] == '>' || text[end] == '/' || text[end] == ' ' || text[end] == '\t' ||
            text[end] == '\r' || text[end] == '\n')
            return true;
    }
    return false;
}

// Every element counts as a node; a tag ends at the first '>', so nothing hidden in an attribute escapes
// the count. Comments, processing instructions, CDATA and the document type are skipped as XML skips them.
bool xmlAcceptable(std::string_view text)
{
    std::vector<bool> open; // per open element: whether it is a dictionary or an array
    std::size_t containers = 0;
    std::uint64_t nodes = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (startsWith(text, at, "<!--"))
            at = after(text, at + 4, "-->");
        else if (startsWith(text, at, "<![CDATA["))
            at = after(text, at + 9, "]]>");
        else if (startsWith(text, at, "<?"))
            at = after(text, at + 2, "?>");
        else if (startsWith(text, at, "<!")) {
            const auto close = text.find('>', at);
            const auto subset = text.find('[', at);
            at = subset < close ? after(text, subset, "]") : close;
            if (at != std::string_view::npos)
                at = after(text, at, ">");
        } else if (startsWith(text, at, "</")) {
            if (!open.empty()) {
                containers -= open.back() ? 1 : 0;
                open.pop_back();
            }
            at = after(text, at, ">");
        } else {
            const auto close = text.find('>', at);
            const bool container = isContainerTag(text, at + 1);
            if (++nodes > maxNodes)
                return false;
            if (close == std::string_view::npos || text[close - 1] != '/') {
                open.push_back(container);
                containers += container ? 1 : 0;
                // Two more for the <plist> wrapper and a value inside the deepest container.
                if (containers > maxDepth || open.size() > maxDepth + 2)
                    return false;
            }
            at = close == std::string_view::npos ? close : close + 1;
        }
        if (at == std::string_view::npos)
            break;
    }
    return true;
}

// A big-endian unsigned number of 1 to 8 bytes.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

class BinaryWalk {
public:
    explicit BinaryWalk(std::string_view bytes) : bytes_(bytes) {}

    bool acceptable()
    {
        if (bytes_.size() < binaryMagic.size() + trailerSize)
            return false;
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = static_cast<std::uint8_t>(bytes_[trailer + 6]);
        refSize_ = static_cast<std::uint8_t>(bytes_[trailer + 7]);
        objectCount_ = bigEndian(bytes_, trailer + 8, 8);
        const std::uint64_t top = bigEndian(bytes_, trailer + 16, 8);
        tableStart_ = bigEndian(bytes_, trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top >= objectCount_)
            return false;
        if (tableStart_ < binaryMagic.size() || tableStart_ > trailer ||
            objectCount_ > (trailer - tableStart_) / offsetSize_)
            return false;
        return walk(top);
    }

private:
    struct Memo {
        bool done = false;
        std::uint64_t nodes = 0;
        std::size_t depth = 0;
    };
    struct Frame {
        std::uint64_t object;
        std::uint64_t refsAt;
        std::uint64_t refCount;
        std::uint64_t next = 0;
        std::uint64_t nodes = 1;
        std::size_t depth = 1;
    };

    // An object's marker and, for a container, where its references start and how many there are.
    struct Object {
        bool container = false;
        std::uint64_t refsAt = 0;
        std::uint64_t refCount = 0;
    };

    bool offsetOf(std::uint64_t object, std::uint64_t& offset) const
    {
        if (object >= objectCount_)
            return false;
        offset = bigEndian(bytes_, static_cast<std::size_t>(tableStart_ + object * offsetSize_), offsetSize_);
        return offset >= binaryMagic.size() && offset < tableStart_;
    }

    // The count after a marker: its low nibble, or the integer object following it when that is 0xF.
    // `at` moves past what was read.
    bool countAfter(std::uint8_t marker, std::uint64_t& at, std::uint64_t& count) const
    {
        count = marker & 0x0F;
        ++at;
        if (count != 0x0F)
            return true;
        if (at >= tableStart_)
            return false;
        const auto intMarker = static_cast<std::uint8_t>(bytes_[at]);
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
            return false;
        const std::size_t width = std::size_t(1) << (intMarker & 0x0F);
        if (at + 1 + width > tableStart_)
            return false;
        count = bigEndian(bytes_, static_cast<std::size_t>(at + 1), width);
        at += 1 + width;
        return true;
    }

    // The parser's key reader aborts the process on a key holding a NUL character.
    bool keyIsSafe(std::uint64_t object) const
    {
        std::uint64_t at = 0, count = 0;
        if (!offsetOf(object, at))
            return false;
        const auto marker = static_cast<std::uint8_t>(bytes_[at]);
        const std::uint8_t type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            return true;
        if (!countAfter(marker, at, count))
            return false;
        const std::uint64_t width = type == 0x6 ? 2 : 1;
        if (count > (tableStart_ - at) / width)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto unit = bigEndian(bytes_, static_cast<std::size_t>(at + i * width), static_cast<std::size_t>(width));
            if (unit == 0)
                return false;
        }
        return true;
    }

    bool readObject(std::uint64_t object, Object& out) const
    {
        std::uint64_t at = 0, count = 0;
        if (!offsetOf(object, at))
            return false;
        const auto marker = static_cast<std::uint8_t>(bytes_[at]);
        const std::uint8_t type = marker >> 4;
        // Arrays, the two kinds of set, and dictionaries (whose keys the parser turns into nodes too).
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        if (!countAfter(marker, at, count))
            return false;
        const std::uint64_t refs = type == 0xD ? count * 2 : count;
        if (count > tableStart_ || refs > (tableStart_ - at) / refSize_)
            return false;
        if (type == 0xD)
            for (std::uint64_t i = 0; i < count; ++i)
                if (!keyIsSafe(bigEndian(bytes_, static_cast<std::size_t>(at + i * refSize_), refSize_)))
                    return false;
        out = {true, at, refs};
        return true;
    }

    // Depth first without recursion; each object's node count and depth is worked out once.
    bool walk(std::uint64_t top)
    {
        std::vector<Frame> stack;
        std::unordered_map<std::uint64_t, Memo> memo;
        if (!push(top, stack, memo))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refCount) {
                const Frame finished = frame;
                stack.pop_back();
                memo[finished.object] = {true, finished.nodes, finished.depth};
                if (stack.empty())
                    return true;
                Frame& parent = stack.back();
                parent.nodes += finished.nodes;
                parent.depth = std::max(parent.depth, finished.depth + 1);
                if (parent.nodes > maxNodes)
                    return false;
                continue;
            }
            const std::uint64_t child =
                bigEndian(bytes_, static_cast<std::size_t>(frame.refsAt + frame.next * refSize_), refSize_);
            ++frame.next;
            if (const auto found = memo.find(child); found != memo.end()) {
                // Still on the stack: a cycle, which no parse can finish.
                if (!found->second.done || stack.size() + found->second.depth > maxDepth)
                    return false;
                frame.nodes += found->second.nodes;
                frame.depth = std::max(frame.depth, found->second.depth + 1);
                if (frame.nodes > maxNodes)
                    return false;
                continue;
            }
            if (!push(child, stack, memo))
                return false;
        }
        return true;
    }

    bool push(std::uint64_t object, std::vector<Frame>& stack, std::unordered_map<std::uint64_t, Memo>& memo) const
    {
        Object read;
        if (!readObject(object, read))
            return false;
        // Every object met is at least one node, so the memo stays within the node limit.
        if (memo.size() >= maxNodes)
            return false;
        if (!read.container) {
            memo[object] = {true, 1, 0};
            if (stack.empty())
                return true;
            Frame& parent = stack.back();
            parent.nodes += 1;
            return parent.nodes <= maxNodes;
        }
        // A container holds at least its own level; the frames on the stack are the levels above it.
        if (stack.size() + 1 > maxDepth)
            return false;
        memo[object] = {};
        stack.push_back(Frame {object, read.refsAt, read.refCount});
        return true;
    }

    std::string_view bytes_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableStart_ = 0;
};

} // namespace

bool acceptable(std::string_view bytes)
{
    if (bytes.starts_with(binaryMagic))
        return BinaryWalk(bytes).acceptable();
    return xmlAcceptable(bytes);
}

} // namespace amb::PlistLimits
