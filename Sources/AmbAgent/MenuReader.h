#pragma once

#include "AmbCore/Wire/MenuNode.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace amb {

// Reads and presses the menus of a guest app's menu bar. Called on the main thread.
class MenuReader {
public:
    virtual ~MenuReader() = default;

    // With `assumeEnabled`, items whose state cannot be read count as enabled.
    virtual std::vector<MenuNode> menuBar(std::int32_t pid, bool assumeEnabled) = 0;
    // Whether the item at the index path is enabled; nothing when the item or its state is missing.
    virtual std::optional<bool> itemEnabled(std::int32_t pid, std::vector<std::int64_t> path) = 0;
    // Presses the item once it is enabled, waiting at most `timeout`; false when it was not pressed.
    virtual QCoro::Task<bool> pressWhenEnabled(std::int32_t pid, std::vector<std::int64_t> path,
                                               std::chrono::milliseconds timeout) = 0;
};

} // namespace amb
