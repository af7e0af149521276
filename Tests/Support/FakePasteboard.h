#pragma once

#include "Platform/Clipboard/Pasteboard.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace amb::test {

// An in-memory pasteboard: `copy` stands for a user's copy in some app (any type names), `write` for the sync.
class FakePasteboard : public Pasteboard {
public:
    std::int64_t changeCount() override
    {
        std::lock_guard lock(mutex);
        return count;
    }
    bool readableFromAnyThread() const override { return anyThread; }
    std::vector<std::string> types(Deadline deadline) override
    {
        std::lock_guard lock(mutex);
        readers.insert(std::this_thread::get_id());
        deadlines.push_back(deadline);
        std::vector<std::string> names = extraTypes;
        for (const auto& [type, data] : contents)
            names.push_back(name(type));
        return names;
    }
    std::optional<Bytes> data(PasteboardType type, Deadline deadline) override
    {
        std::lock_guard lock(mutex);
        deadlines.push_back(deadline);
        reads += 1;
        if (auto found = contents.find(type); found != contents.end())
            return found->second;
        return std::nullopt;
    }
    void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) override
    {
        std::lock_guard lock(mutex);
        contents.clear();
        extraTypes.clear();
        for (const auto& [type, data] : items)
            contents[type] = data;
        count += 1;
        writes += 1;
    }
    void copy(std::map<PasteboardType, Bytes> items, std::vector<std::string> otherTypes = {})
    {
        std::lock_guard lock(mutex);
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

    // The sync may read on its worker while the test copies: the methods hold this.
    std::mutex mutex;
    std::int64_t count = 5;
    std::map<PasteboardType, Bytes> contents;
    std::vector<std::string> extraTypes;
    bool anyThread = false; // set before the sync is made
    std::set<std::thread::id> readers; // threads that read the types
    std::vector<Deadline> deadlines; // of every read, in order
    int reads = 0;
    int writes = 0;
};

} // namespace amb::test
