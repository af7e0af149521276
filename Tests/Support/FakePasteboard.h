#pragma once

#include "Platform/Clipboard/Pasteboard.h"

#include <map>
#include <vector>

namespace amb::test {

// An in-memory pasteboard: `copy` stands for a user's copy in some app (any type names), `write` for the sync.
class FakePasteboard : public Pasteboard {
public:
    std::int64_t changeCount() override { return count; }
    std::vector<std::string> types(Deadline deadline) override
    {
        deadlines.push_back(deadline);
        std::vector<std::string> names = extraTypes;
        for (const auto& [type, data] : contents)
            names.push_back(name(type));
        return names;
    }
    std::optional<Bytes> data(PasteboardType type, Deadline deadline) override
    {
        deadlines.push_back(deadline);
        reads += 1;
        if (auto found = contents.find(type); found != contents.end())
            return found->second;
        return std::nullopt;
    }
    void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) override
    {
        contents.clear();
        extraTypes.clear();
        for (const auto& [type, data] : items)
            contents[type] = data;
        count += 1;
        writes += 1;
    }
    void copy(std::map<PasteboardType, Bytes> items, std::vector<std::string> otherTypes = {})
    {
        contents = std::move(items);
        extraTypes = std::move(otherTypes);
        count += 1;
    }
    static std::string name(PasteboardType type)
    {
        switch (type) {
        case PasteboardType::plainText: return "UTF8_STRING";
        case PasteboardType::rtf: return "text/rtf";
        case PasteboardType::png: return "image/png";
        }
        return {};
    }

    std::int64_t count = 5;
    std::map<PasteboardType, Bytes> contents;
    std::vector<std::string> extraTypes;
    std::vector<Deadline> deadlines; // of every read, in order
    int reads = 0;
    int writes = 0;
};

} // namespace amb::test
