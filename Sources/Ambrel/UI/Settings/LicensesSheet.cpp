/*
 * A dialog listing third-party notices. entries pairs each row of the notices table with text read
 * from <resources>/Licenses/<id>-LICENSE.txt, then adds one fixed entry for the update check. The
 * constructor lays each entry out as a heading over selectable monospace text in a scrolling list,
 * with a Done button. Return or Enter also closes the dialog as accepted.
 */
#include "Ambrel/UI/Settings/LicensesSheet.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Settings/SheetFrame.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace amb {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// id names the licence file and the text label's object name; what is the heading shown above it.
struct Notice {
    const char* id;
    const char* what;
};

// One notice per library the programs link; the build copies each one's Debian copyright file to
// Licenses/<id>-LICENSE.txt (Resources/CMakeLists.txt keeps the same ids).
constexpr Notice notices[] = {
    {"Qt", "Qt 6 (application framework: Core, GUI, Widgets, SVG) — GNU LGPL 3"},
    {"QCoro", "QCoro (coroutines for Qt) — MIT License"},
    {"FFmpeg", "FFmpeg libavcodec and libswscale (video coding) — GNU LGPL 2.1 or later"},
    {"x264", "x264 (H.264 encoder) — GNU GPL 2 or later"},
    {"curl", "libcurl (HTTPS downloads) — curl License"},
    {"OpenSSL", "OpenSSL (hashes and signatures) — Apache License 2.0"},
    {"libplist", "libplist (property lists) — GNU LGPL 2.1 or later"},
    {"nlohmann-json", "JSON for Modern C++ (JSON) — MIT License"},
    {"fmt", "{fmt} (text formatting) — MIT License"},
    {"ICU", "ICU (Unicode text) — Unicode License"},
    {"zlib", "zlib (compression) — zlib License"},
    {"GLib", "GLib and GIO (desktop settings) — GNU LGPL 2.1 or later"},
    {"X11", "Xlib and XCB (X11 capture, windows and input) — MIT/X11 License"},
    {"AT-SPI", "AT-SPI 2 (accessibility) — GNU LGPL 2.1 or later"},
    {"xkbcommon", "xkbcommon (keyboard layouts) — MIT License"},
    {"Fontconfig", "Fontconfig (fonts) — MIT-style License"},
};

} // namespace

// Returns the fallback, which names the expected path, when there is no resources folder, the file
// cannot be opened or read, or its bytes are not valid UTF-8.
std::string LicensesSheet::readNotice(const std::filesystem::path& resources, const std::string& relativePath)
{
    const std::string fallback = "(licence text not found in this build — see app/Resources/" + relativePath + ")";
    if (resources.empty())
        return fallback;
    std::ifstream in(resources / relativePath, std::ios::binary);
    if (!in)
        return fallback;
    std::ostringstream bytes;
    // Streams the whole file into memory.
    bytes << in.rdbuf();
    if (in.bad())
        return fallback;
    const std::string text = bytes.str();
    // Decodes only to test validity; the decoded text is dropped and the original bytes are
    // returned. Stateless means hasError reflects this single call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    return utf8.hasError() ? fallback : text;
}

std::vector<LicensesSheet::Entry> LicensesSheet::entries(const std::filesystem::path& resources)
{
    std::vector<Entry> list;
    // Produces one entry per notice, with a path such as "Licenses/zlib-LICENSE.txt"; the list has
    // one more entry than notices.
    for (const auto& notice : notices)
        list.push_back({notice.id, notice.what, readNotice(resources, std::string("Licenses/") + notice.id + "-LICENSE.txt")});
    // Updates come from Ambrel's own check (over the libraries above), not from a separate framework.
    list.push_back({"Ambrel updates", "Ambrel update check (software updates) — part of Ambrel",
                    "Ambrel checks for updates itself: it reads the signed release feed with libcurl and Qt and "
                    "verifies each archive's Ed25519 signature with OpenSSL, under the notices above."});
    return list;
}

LicensesSheet::LicensesSheet(std::filesystem::path resources, QWidget* parent) : QDialog(parent)
{
    setFixedSize(620, 520);
    QVBoxLayout* column = sheetFrame(*this, q(L("Third-party licences")));

    auto* scroll = new QScrollArea(this);
    // widgetResizable makes the list follow the scroll area's width, which the wrapped labels
    // need.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(18);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    for (const auto& entry : entries(resources)) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(themeLabel(q(entry.what), AxFont::system(14, QFont::Black), Ax::text(), list));
        auto* text = themeLabel(q(entry.text), mono, Ax::textSoft(), list);
        // The entry id as object name lets each notice's text be found by id.
        text->setObjectName(q(entry.id));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        block->addWidget(text);
        blocks->addLayout(block);
    }
    // The stretch keeps the blocks packed at the top when they are shorter than the view.
    blocks->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new AxButton(AxButton::Style::primary, q(L("Done")), AxButtonSize::regular, false, this);
    buttons->addWidget(done);
    column->addLayout(buttons);
    QObject::connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
}

} // namespace amb

namespace amb {

void LicensesSheet::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter accept the dialog whatever has focus; other keys, such as Escape, go to
    // QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace amb
