#pragma once

#include "AmbCore/Support/Error.h"

#include <string>

namespace amb {

// Why a virtual-Mac bundle could not be created: an item that creation would overwrite is already there
// (`fileExists`), or the disk image could not be made (`writeFailed`). The text is fixed when thrown.
class VMBundleError : public Error {
public:
    enum class Kind { fileExists, writeFailed };

    // `item` is the file name found in the bundle, such as "config.json".
    static VMBundleError fileExists(const std::string& item);
    static VMBundleError writeFailed();

    Kind kind() const { return kind_; }
    std::string description() const override { return text_; }

private:
    VMBundleError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

} // namespace amb
