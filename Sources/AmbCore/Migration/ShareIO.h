#pragma once

#include "AmbCore/Support/Error.h"
#include "AmbCore/Support/UniqueFd.h"

#include <filesystem>
#include <string>
#include <vector>

// Creating, placing and deleting items in a folder the guest can write too, without following a link the
// guest may have planted and without showing half-written content: content is assembled in a private work
// folder beside the share (outside it), moved in with one exclusive rename, and removed by first renaming
// it out into a private trash folder.
namespace amb::ShareIO {

// Not localised: the text is the error's own. `name` is the last component involved, never a full path.
class Failure : public Error {
public:
    enum class Kind { open, rename };

    static Failure open(std::string name, int errorNumber) { return {Kind::open, std::move(name), errorNumber}; }
    static Failure rename(std::string name, int errorNumber) { return {Kind::rename, std::move(name), errorNumber}; }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    int errorNumber() const { return errorNumber_; }
    bool operator==(const Failure& other) const
    {
        return kind_ == other.kind_ && name_ == other.name_ && errorNumber_ == other.errorNumber_;
    }

private:
    Failure(Kind kind, std::string name, int errorNumber);
    Kind kind_;
    std::string name_;
    int errorNumber_;
};

// The share root's private sibling ".ambrel-host". Touches nothing on disk.
std::filesystem::path hostFolder(const std::filesystem::path& root);

// A new 0700 folder "work-<UUID>" in the host folder (created 0700 when missing). Throws
// std::filesystem::filesystem_error.
std::filesystem::path makeWorkFolder(const std::filesystem::path& root);

// The folder root/components, each component opened without following links (root itself is followed);
// with `create`, missing components are made 0755 on the way. Throws Failure::open.
UniqueFd openDirectory(const std::vector<std::string>& components, const std::filesystem::path& root, bool create);

// Moves `item` (normally inside a work folder) to root/components/<its name>, creating root and the
// components when missing; never replaces what is already there. Throws Failure or
// std::filesystem::filesystem_error.
void moveIn(const std::filesystem::path& item, const std::vector<std::string>& components,
            const std::filesystem::path& root);

// Deletes root/components/name whatever it is (a link is deleted, not followed); nothing there is fine.
// Throws Failure or std::filesystem::filesystem_error.
void remove(const std::string& name, const std::vector<std::string>& components, const std::filesystem::path& root);

} // namespace amb::ShareIO
