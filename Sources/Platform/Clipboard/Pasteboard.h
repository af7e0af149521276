#pragma once

#include "AmbCore/Wire/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace amb {

// The kinds of clipboard data the system shares.
enum class PasteboardType { plainText, rtf, png };

// One side's general clipboard. Used from one thread (the main thread).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Grows by at least one on every change of the clipboard's contents, including this side's own writes.
    virtual std::int64_t changeCount() = 0;
    // The names of every type the clipboard offers now (also types that are not shared, such as markers).
    virtual std::vector<std::string> types() = 0;
    // The data of one kind, or nothing when the clipboard does not offer it.
    virtual std::optional<Bytes> data(PasteboardType type) = 0;
    // Replaces the whole contents with these items; the change counts before this returns.
    virtual void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) = 0;

    // The X11 CLIPBOARD selection of `display` ($DISPLAY when empty), served from a thread of its own;
    // nullptr when the display cannot be opened or lacks XFIXES. Reads stop after `readLimit` bytes.
    static std::unique_ptr<Pasteboard> makeX11(const std::string& display = {}, std::size_t readLimit = 64u << 20);
};

} // namespace amb
