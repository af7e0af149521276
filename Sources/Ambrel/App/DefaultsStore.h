#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace amb {

// The user defaults of the domain "com.ambrel.app": one JSON object in one file, read afresh at every call so
// that two processes of the user see each other's writes. A change replaces the file atomically (0600, folder
// 0700). A file that is not a JSON object, or is too large, reads as empty and is set aside once as
// "defaults.unreadable-<unix seconds>.json" beside it; a file that cannot be read at all reads as empty and
// refuses changes, so it is never overwritten blind. Any thread.
class DefaultsStore {
public:
    static constexpr std::string_view domain = "com.ambrel.app";
    static constexpr std::uintmax_t maxFileBytes = 1u << 20;

    explicit DefaultsStore(std::filesystem::path file);
    // $XDG_CONFIG_HOME/Ambrel/defaults.json.
    static std::shared_ptr<DefaultsStore> standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> value(std::string_view key) const;
    // Nothing when the key is absent or holds another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;

    // Throws std::system_error when the file cannot be written, or was unreadable.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);
    // Later changes write nothing (the removal of Ambrel deletes the file and nothing may bring it back).
    void close();

private:
    struct Contents {
        nlohmann::json values = nlohmann::json::object();
        bool writable = true;
    };
    Contents read() const;
    void change(const std::function<void(nlohmann::json&)>& edit);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool closed_ = false;
};

} // namespace amb
