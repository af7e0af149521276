#pragma once

#include "Platform/Clipboard/Pasteboard.h"

#include <QObject>

class QMimeData;

namespace amb {

// The host's clipboard through QClipboard. Main thread only. Counts every change the clipboard reports; its own
// writes count once, when made.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    QtPasteboard();

    std::int64_t changeCount() override { return count_; }
    // Qt reads the clipboard on its own terms (main thread); the deadline is not Qt's to keep.
    std::vector<std::string> types(Deadline deadline) override;
    std::optional<Bytes> data(PasteboardType type, Deadline deadline) override;
    void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) override;

private:
    void changed();

    std::int64_t count_ = 0;
    const QMimeData* written_ = nullptr;
};

} // namespace amb
