/*
 * Keeps user defaults as one JSON object in one file, with nothing cached between calls: every
 * accessor takes the mutex and calls read, which opens the file anew. read sorts the file into
 * three cases. A missing file reads as empty and writable. An unopenable file or one that is not a
 * regular file reads as empty and not writable. A file that is too large or not an object is set
 * aside, then reads as empty and writable. change reads, applies an edit and writes the whole
 * object back atomically; set and remove are edits passed to it, and close turns every later
 * change into a no-op.
 */
#include "Ambrel/App/DefaultsStore.h"

#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Support/AtomicFile.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Log.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace amb {
namespace fs = std::filesystem;
namespace {

const Log& log()
{
    static const Log instance("com.ambrel.app", "defaults");
    return instance;
}

// Moves a damaged file aside under a name no earlier copy holds; a failure leaves it where it is.
void setAside(const fs::path& file)
{
    // Names start from the current Unix seconds S: if "-S.json" exists, S+1 is tried next, up to
    // S+99; when all 100 names exist the file stays where it is.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path copy = file.parent_path() / ("defaults.unreadable-" + std::to_string(seconds + attempt) + ".json");
        if (fs::exists(copy, error))
            continue;
        // Only one rename is tried; on failure it is neither logged nor retried under another
        // name.
        fs::rename(file, copy, error);
        if (!error)
            log().notice("damaged defaults set aside as {}", copy.string());
        return;
    }
}

} // namespace

DefaultsStore::DefaultsStore(fs::path file) : file_(std::move(file)) {}

std::shared_ptr<DefaultsStore> DefaultsStore::standard()
{
    return std::make_shared<DefaultsStore>(Folders::configuration() / "Ambrel" / "defaults.json");
}

DefaultsStore::Contents DefaultsStore::read() const
{
    std::error_code error;
    const auto status = fs::symlink_status(file_, error);
    // A missing path, or one whose status can't be read, counts as no file yet: empty and
    // writable, so the first set creates it.
    if (error || status.type() == fs::file_type::not_found)
        return {};
    std::ifstream in(file_, std::ios::binary);
    // is_regular_file follows links, so a folder or a link to nothing lands here and blocks writes
    // instead of being replaced.
    if (!in || !fs::is_regular_file(file_, error))
        return {nlohmann::json::object(), false};
    std::ostringstream bytes;
    // A size above maxFileBytes, or a size that can't be read, skips parsing and goes straight to
    // setAside.
    if (fs::file_size(file_, error) <= maxFileBytes && !error) {
        bytes << in.rdbuf();
        if (in.bad())
            return {nlohmann::json::object(), false};
        try {
            // Valid JSON that is not an object, such as [1,2], falls through to setAside, as does
            // a parse exception.
            if (auto parsed = JsonText::parse(bytes.str()); parsed.is_object())
                return {std::move(parsed), true};
        } catch (const std::exception&) {
        }
    }
    setAside(file_);
    // After the file is set aside, the result is empty and writable, so the next change writes a
    // fresh file.
    return {};
}

std::optional<nlohmann::json> DefaultsStore::value(std::string_view key) const
{
    // The mutex orders calls within this process only; other processes see whole files because
    // writes replace the file atomically.
    std::lock_guard lock(mutex_);
    const Contents contents = read();
    const auto found = contents.values.find(key);
    if (found == contents.values.end())
        return std::nullopt;
    return *found;
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const
{
    const auto found = value(key);
    return found && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(std::string_view key) const
{
    const auto found = value(key);
    return found && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const
{
    const auto found = value(key);
    return found && found->is_number_integer() ? std::optional(found->get<std::int64_t>()) : std::nullopt;
}

void DefaultsStore::change(const std::function<void(nlohmann::json&)>& edit)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    Contents contents = read();
    // A file that exists but couldn't be read is never overwritten with an edit of empty contents.
    if (!contents.writable)
        throw std::system_error(EACCES, std::generic_category(), "cannot read " + file_.string());
    edit(contents.values);
    writeFileAtomically(file_, JsonText::write(contents.values, JsonText::Style::pretty) + "\n", 0600);
}

void DefaultsStore::close()
{
    std::lock_guard lock(mutex_);
    // change checks closed_ under the same mutex, so a change already running finishes before
    // close returns, and none writes afterwards.
    closed_ = true;
}

void DefaultsStore::set(std::string_view key, nlohmann::json value)
{
    // Capturing by reference is fine because change runs the edit before returning.
    change([&](nlohmann::json& values) { values[std::string(key)] = std::move(value); });
}

void DefaultsStore::remove(std::string_view key)
{
    change([&](nlohmann::json& values) { values.erase(std::string(key)); });
}

} // namespace amb
