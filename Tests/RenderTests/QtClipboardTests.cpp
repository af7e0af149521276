/*
 * Runs ClipboardSync on the host side over the real Qt clipboard. Local copies are polled, turned
 * into typed payloads and handed to onLocalChange. Payloads applied from the agent are written to
 * the clipboard without being sent back.
 */
#include <gtest/gtest.h>

#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbStream/Render/QtPasteboard.h"
#include "AmbQtCore/QtPollTimer.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

using amb::Bytes;
using amb::ClipboardPayload;
using amb::ClipboardSync;
using amb::Hello;

namespace {

// Replaces the clipboard with one item in several formats, then processes events so the next poll
// sees the change.
void copy(std::initializer_list<std::pair<QString, QByteArray>> formats)
{
    auto* mime = new QMimeData;
    for (const auto& [format, data] : formats)
        mime->setData(format, data);
    QApplication::clipboard()->setMimeData(mime);
    QApplication::processEvents();
}

} // namespace

TEST(QtClipboard, HostSideSharesCopiesAndAppliesWithoutEcho)
{
    auto board = std::make_shared<amb::QtPasteboard>();
    ClipboardSync sync(Hello::Role::host, board, amb::QtPollTimer::factory());
    std::vector<ClipboardPayload> sent;
    sync.onLocalChange = [&](const ClipboardPayload& payload) { sent.push_back(payload); };
    // A short poll interval lets QTRY_COMPARE see each change quickly.
    sync.start(0.01);

    copy({{"text/plain", "hello"}, {"text/rtf", "{\\rtf1}"}});
    QTRY_COMPARE(sent.size(), std::size_t(1));
    ASSERT_EQ(sent[0].items.size(), 2u);
    // MIME formats become wire type names in the order copied: text/plain becomes
    // public.utf8-plain-text and text/rtf becomes public.rtf.
    EXPECT_EQ(sent[0].items[0].type, "public.utf8-plain-text");
    EXPECT_EQ(sent[0].items[0].data, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(sent[0].items[1].type, "public.rtf");

    // A poll of our own after the change is the barrier: the change has been looked at when it returns.
    copy({{"text/plain", "secret"}, {"x-kde-passwordManagerHint", "secret"}});
    sync.poll();
    // A copy that carries the password-manager hint format is not shared.
    EXPECT_EQ(sent.size(), 1u);

    // Text applied from the agent lands on the clipboard, and the polls after it find nothing new,
    // so nothing is echoed back.
    sync.apply({Hello::Role::agent, 3, {{"public.utf8-plain-text", Bytes{'g', 'u', 'e', 's', 't'}}}});
    EXPECT_EQ(QApplication::clipboard()->text(), "guest");
    QApplication::processEvents(); // the clipboard's change notice
    sync.poll();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sync.snapshotIfChanged());

    copy({{"image/png", QByteArray("\x89PNG", 4)}});
    QTRY_COMPARE(sent.size(), std::size_t(2));
    // A copy in image/png is shared as public.png.
    EXPECT_EQ(sent[1].items[0].type, "public.png");
    sync.stop();
}
