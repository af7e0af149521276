#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/Bytes.h"
#include "AmbCore/Wire/Hello.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The data of one pasteboard type; `data` travels as standard Base64 text.
struct ClipboardItem {
    std::string type;
    Bytes data;

    bool operator==(const ClipboardItem&) const = default;
};

// One side's pasteboard contents. The records accept any type and size; the sides that build and apply
// payloads enforce supportedTypes and maxBytes.
struct ClipboardPayload {
    static constexpr std::array<std::string_view, 3> supportedTypes = {"public.utf8-plain-text", "public.rtf",
                                                                       "public.png"};
    static constexpr std::int64_t maxBytes = 2'621'440;

    Hello::Role origin = Hello::Role::host;
    std::int64_t changeCount = 0;
    std::vector<ClipboardItem> items;

    bool operator==(const ClipboardPayload&) const = default;
};

nlohmann::json writeJson(const ClipboardItem& item);
void readJson(const JsonIn& in, ClipboardItem& item);
nlohmann::json writeJson(const ClipboardPayload& payload);
void readJson(const JsonIn& in, ClipboardPayload& payload);

} // namespace amb
