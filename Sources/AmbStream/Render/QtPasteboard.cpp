/*
 * Adapts the application clipboard to the Pasteboard interface. Reads list or fetch MIME formats
 * of the current data. A write builds one QMimeData that holds each item under every format of its
 * type. The change counter rises on each clipboard change, and the address of the last written
 * data lets the notice of that write be skipped, so a write counts once.
 */
#include "AmbStream/Render/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace amb {

namespace {

// Reads try these formats in order and writes set all of them; plain text prefers the form that
// names UTF-8.
QStringList formatsOf(PasteboardType type)
{
    switch (type) {
    case PasteboardType::plainText: return {"text/plain;charset=utf-8", "text/plain"};
    case PasteboardType::rtf: return {"text/rtf", "application/rtf"};
    case PasteboardType::png: return {"image/png"};
    }
    return {};
}

} // namespace

QtPasteboard::QtPasteboard()
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &QtPasteboard::changed);
}

void QtPasteboard::changed()
{
    // The notice of our own write: already counted.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (written_ && clipboard->ownsClipboard() && clipboard->mimeData() == written_)
        return;
    // Any other change clears the mark, so only a notice that still shows our data as the
    // clipboard's is skipped.
    written_ = nullptr;
    count_ += 1;
}

std::vector<std::string> QtPasteboard::types(Deadline)
{
    std::vector<std::string> names;
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData())
        for (const QString& format : mime->formats())
            names.push_back(format.toStdString());
    return names;
}

std::optional<Bytes> QtPasteboard::data(PasteboardType type, Deadline)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return std::nullopt;
    // The first format present wins; a type without formats, or data holding none of them, gives
    // nothing.
    for (const QString& format : formatsOf(type)) {
        if (!mime->hasFormat(format))
            continue;
        const QByteArray bytes = mime->data(format);
        return Bytes(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

void QtPasteboard::write(const std::vector<std::pair<PasteboardType, Bytes>>& items)
{
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [type, bytes] : items) {
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        for (const QString& format : formatsOf(type))
            mime->setData(format, data);
    }
    // Marked before the clipboard is set, because the change notice can arrive during setMimeData.
    written_ = mime.get();
    count_ += 1;
    QGuiApplication::clipboard()->setMimeData(mime.release()); // the clipboard takes ownership
}

} // namespace amb
