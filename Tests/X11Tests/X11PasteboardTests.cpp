/*
 * Tests the X11 pasteboard between separate X clients. A write by one client must show up at
 * another through changeCount, types and data. Large data must cross byte for byte, a reader with
 * a size limit must stop early, and a clipboard owner that never replies must not block
 * ClipboardSync::poll. Each test pasteboard gets its own connection from XDisplay::open, so one
 * can own the selection while another requests it.
 */
#include <gtest/gtest.h>

#include "AmbStream/Clipboard/ClipboardSync.h"
#include "Platform/Clipboard/Pasteboard.h"
#include "Platform/X11/X11Platform.h"
#include "Support/X11/X11TestSupport.h"

#include <X11/Xlib.h>

#include <algorithm>

using amb::Bytes;
using amb::Pasteboard;
using amb::PasteboardType;
using namespace amb::test;

namespace {

// Linear search by exact name, so a target must match the server's spelling, such as
// "UTF8_STRING".
bool offers(const std::vector<std::string>& types, const std::string& name)
{
    return std::find(types.begin(), types.end(), name) != types.end();
}

} // namespace

TEST(X11Pasteboard, CopiesTravelBetweenClientsAndCount)
{
    // open rather than shared gives each pasteboard its own connection, so a and b are distinct
    // selection owners and requesters.
    auto a = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()));
    auto b = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()));
    ASSERT_TRUE(a && b);
    const auto before = b->changeCount();

    // The last two bytes are non-ASCII, so any re-encoding on the way would break the byte-exact
    // comparison below.
    const Bytes text = {'h', 'e', 'l', 'l', 'o', 0xC3, 0xA9};
    const Bytes rtf = {'{', '\\', 'r', 't', 'f', '1', '}'};
    const auto aBefore = a->changeCount();
    a->write({{PasteboardType::plainText, text}, {PasteboardType::rtf, rtf}});
    // The writer's own count rises synchronously, but the reader's count is only awaited, since it
    // changes when b's connection sees the ownership change.
    EXPECT_GT(a->changeCount(), aBefore); // counted before write returns
    EXPECT_TRUE(waitFor([&] { return b->changeCount() > before; }));

    // Types come back as X target names: plainText is listed as UTF8_STRING and rtf as text/rtf.
    const auto types = b->types(readDeadline());
    EXPECT_TRUE(offers(types, "UTF8_STRING"));
    EXPECT_TRUE(offers(types, "text/rtf"));
    EXPECT_FALSE(offers(types, "image/png"));
    EXPECT_EQ(b->data(PasteboardType::plainText, readDeadline()), text);
    EXPECT_EQ(b->data(PasteboardType::rtf, readDeadline()), rtf);
    EXPECT_FALSE(b->data(PasteboardType::png, readDeadline()));
    // The owner answers from its own copy.
    EXPECT_EQ(a->data(PasteboardType::plainText, readDeadline()), text);

    // Large data goes in increments, both ways, byte for byte.
    Bytes png(3 * 1024 * 1024);
    // The i / 4099 term keeps the byte pattern from repeating with a short period, so a dropped,
    // duplicated or reordered chunk shows up as a mismatch.
    for (std::size_t i = 0; i < png.size(); ++i)
        png[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    const auto aSeen = a->changeCount();
    b->write({{PasteboardType::png, png}});
    EXPECT_TRUE(waitFor([&] { return a->changeCount() > aSeen; }));
    EXPECT_EQ(a->data(PasteboardType::png, readDeadline()), png);
    // b's write replaced the whole clipboard, so the plain text from a's earlier write is no
    // longer offered.
    EXPECT_FALSE(a->data(PasteboardType::plainText, readDeadline()));
}

TEST(X11Pasteboard, ReadsStopAfterTheLimit)
{
    auto owner = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()));
    // The reader is capped at 1000 bytes.
    auto reader = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()), 1000);
    ASSERT_TRUE(owner && reader);
    owner->write({{PasteboardType::plainText, Bytes(600000, 'x')}});
    const auto read = reader->data(PasteboardType::plainText, readDeadline());
    ASSERT_TRUE(read);
    // The size lies strictly between the limit and the full 600000 bytes, so the read stops only
    // after passing the limit instead of trimming to it exactly.
    EXPECT_GT(read->size(), 1000u);
    EXPECT_LT(read->size(), 600000u);
}

TEST(X11Pasteboard, AnOwnerThatNeverAnswersDoesNotHoldUpThePoll)
{
    // shared_ptr because ClipboardSync takes the board by shared ownership.
    auto board = std::shared_ptr<Pasteboard>(amb::x11::makePasteboard(amb::x11::XDisplay::shared(testDisplay())));
    ASSERT_TRUE(board);
    amb::ClipboardSync sync(amb::Hello::Role::agent, board);
    int sent = 0;
    // Counts the payloads the sync would send to the other side; an unanswered read must produce
    // none.
    sync.onLocalChange = [&](const amb::ClipboardPayload&) { sent += 1; };

    // A client takes the clipboard and never answers a request for it.
    XConnection hostile;
    // A 1×1 window, never mapped, that exists only to own CLIPBOARD; the hostile connection never
    // processes the SelectionRequest it will receive.
    const Window window = XCreateSimpleWindow(hostile.display, DefaultRootWindow(hostile.display), 0, 0, 1, 1, 0, 0, 0);
    const auto before = board->changeCount();
    XSetSelectionOwner(hostile.display, XInternAtom(hostile.display, "CLIPBOARD", False), window, CurrentTime);
    XSync(hostile.display, False);
    // Taking ownership of the selection is what raises board's changeCount and makes the next poll
    // start a read.
    ASSERT_TRUE(waitFor([&] { return board->changeCount() != before; }));

    // The poll returns while the read still waits for the owner: it runs on the worker, not here.
    sync.poll();
    EXPECT_TRUE(sync.reading());
    // Given up at the snapshot's deadline, with nothing to share.
    EXPECT_TRUE(waitFor([&] {
        // Repeated polls collect the worker's outcome; reading() turns false once the read is
        // abandoned.
        sync.poll();
        return !sync.reading();
    }));
    EXPECT_EQ(sent, 0);
    // Destroying the owner window releases the selection.
    XDestroyWindow(hostile.display, window);
    XSync(hostile.display, False);
}
