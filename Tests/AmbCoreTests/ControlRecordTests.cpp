/*
 * Checks that each wire record encodes to one exact JSON text and decodes back to an equal value,
 * and that malformed texts are refused with JsonError. Three helpers carry every test: encode
 * writes a record through writeJson and JsonText::write, expectRoundTrip compares both directions
 * against one literal, and expectRefused feeds each bad text to decodeJsonText. The expected texts
 * pin the encoding rules: keys in sorted order, absent optionals left out, slashes written as \/,
 * and non-finite numbers refused on encode. Other checks cover the raw names of enum kinds,
 * order-sensitive equality of lists, and the constants records share.
 */
#include "AmbCore/Json/JsonText.h"
#include "AmbCore/Wire/AgentStatus.h"
#include "AmbCore/Wire/ClipboardPayload.h"
#include "AmbCore/Wire/ErrorInfo.h"
#include "AmbCore/Wire/GuestApp.h"
#include "AmbCore/Wire/GuestWindow.h"
#include "AmbCore/Wire/Hello.h"
#include "AmbCore/Wire/InstallRequest.h"
#include "AmbCore/Wire/LaunchRequest.h"
#include "AmbCore/Wire/MenuNode.h"
#include "AmbCore/Wire/StreamRequest.h"
#include "AmbCore/Wire/WindowAction.h"
#include "AmbCore/Wire/WindowEvent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace amb {
namespace {

template <class T>
std::string encode(const T& value)
{
    // Goes through the same two steps as any record that is written, so a literal pins the exact
    // bytes, including key order and escaping.
    return JsonText::write(writeJson(value));
}

template <class T>
void expectRoundTrip(const T& value, const std::string& text)
{
    EXPECT_EQ(encode(value), text);
    // The text is streamed into the failure message so that, among many cases, the failing one can
    // be identified.
    EXPECT_EQ(decodeJsonText<T>(text), value) << text;
}

template <class T>
void expectRefused(const std::vector<std::string>& texts)
{
    // The decode must throw JsonError specifically; a different exception type or a successful
    // decode both fail the test.
    for (const auto& text : texts)
        EXPECT_THROW(decodeJsonText<T>(text), JsonError) << text;
}

// Shared agent greeting with every field set; later tests copy it and change one field at a time.
const Hello agentHello{1, Hello::Role::agent, "1.0 (7)", "Version 15.1", "x86_64", {"h264", "raw"}, AgentProtocol::current};

TEST(Hello, EncodesEveryFieldAndLeavesAbsentAgentProtoOut)
{
    // Keys come out in sorted order, and agentProto is written as a number.
    expectRoundTrip(agentHello, R"j({"agentProto":2,"arch":"x86_64","capabilities":["h264","raw"],)j"
                                R"j("osVersion":"Version 15.1","protocolVersion":1,"role":"agent","softwareVersion":"1.0 (7)"})j");
    Hello host = agentHello;
    host.role = Hello::Role::host;
    host.capabilities = {};
    // Clearing agentProto must drop the key entirely rather than write null, as the expected text
    // below shows.
    host.agentProto = std::nullopt;
    expectRoundTrip(host, R"j({"arch":"x86_64","capabilities":[],"osVersion":"Version 15.1","protocolVersion":1,)j"
                          R"j("role":"host","softwareVersion":"1.0 (7)"})j");
    // Decoding is looser than encoding: an explicit null for agentProto reads as absent, and the
    // unknown key x is ignored.
    EXPECT_EQ(decodeJsonText<Hello>(R"j({"agentProto":null,"arch":"x86_64","capabilities":[],"osVersion":"Version 15.1",)j"
                                    R"j("protocolVersion":1,"role":"host","softwareVersion":"1.0 (7)","x":1})j"),
              host);
    // Pins the protocol constants, so changing them shows up here as well as in the expected
    // texts.
    EXPECT_EQ(AgentProtocol::current, 2);
    EXPECT_EQ(Capability::streamUpdate, "stream-update");
}

TEST(Hello, RefusesMissingKeysAndUnknownRoles)
{
    // Keys common to every refused case, so each case differs from a valid host greeting in one
    // respect.
    const std::string rest = R"j("arch":"a","osVersion":"o","protocolVersion":1,"softwareVersion":"s")j";
    // In order: capabilities missing, role in the wrong case, unknown role, a non-text capability,
    // agentProto as text, and a fractional protocolVersion.
    expectRefused<Hello>({
        "{" + rest + R"j(,"role":"host"})j",
        "{" + rest + R"j(,"role":"Agent","capabilities":[]})j",
        "{" + rest + R"j(,"role":"guest","capabilities":[]})j",
        "{" + rest + R"j(,"role":"host","capabilities":[1]})j",
        "{" + rest + R"j(,"role":"host","capabilities":[],"agentProto":"2"})j",
        R"j({"arch":"a","osVersion":"o","protocolVersion":1.5,"softwareVersion":"s","role":"host","capabilities":[]})j",
    });
    // Role names are matched case-sensitively.
    EXPECT_EQ(Hello::roleFromRaw("Host"), std::nullopt);
    Hello reordered = agentHello;
    reordered.capabilities = {"raw", "h264"};
    // Capability lists compare in order, so the same items reordered make a different greeting.
    EXPECT_NE(reordered, agentHello);
}

TEST(AgentStatus, OptionalFieldsAndOrder)
{
    // Both trailing optionals are left empty, so neither rosettaInstalled nor provision appears in
    // the text.
    const AgentStatus bare{12.5, {3, 1}, true, false, {}, {}};
    expectRoundTrip(bare, R"j({"accessibilityGranted":false,"activeStreams":[3,1],"screenRecordingGranted":true,"uptimeSeconds":12.5})j");
    AgentStatus full = bare;
    full.rosettaInstalled = true;
    full.provision = ProvisionReport{1, {}, "2", true, true, true, false, "amb", {}};
    expectRoundTrip(full, R"j({"accessibilityGranted":false,"activeStreams":[3,1],"provision":{"autoLoginUser":"amb",)j"
                          R"j("autoUpdatesOff":true,"fileVault":false,"rosetta":true,"schema":1,"sleepOff":true,)j"
                          R"j("toolsVersion":"2"},"rosettaInstalled":true,"screenRecordingGranted":true,"uptimeSeconds":12.5})j");
    AgentStatus otherReport = full;
    // Equality reaches into the nested report: changing only consoleUser makes the two statuses
    // differ.
    otherReport.provision->consoleUser = "amb";
    EXPECT_NE(otherReport, full);

    AgentStatus broken = bare;
    // A non-finite number has no JSON form, so encoding throws instead of writing an unreadable
    // value.
    broken.uptimeSeconds = INFINITY;
    EXPECT_THROW(encode(broken), JsonError);
    // In order: accessibilityGranted missing, a negative stream id, uptime as text, and a
    // provision object with none of its required keys.
    expectRefused<AgentStatus>({
        R"j({"activeStreams":[],"screenRecordingGranted":true,"uptimeSeconds":1})j",
        R"j({"accessibilityGranted":false,"activeStreams":[-1],"screenRecordingGranted":true,"uptimeSeconds":1})j",
        R"j({"accessibilityGranted":false,"activeStreams":[],"screenRecordingGranted":true,"uptimeSeconds":"1"})j",
        R"j({"accessibilityGranted":false,"activeStreams":[],"screenRecordingGranted":true,"uptimeSeconds":1,"provision":{}})j",
    });
}

TEST(ErrorInfo, BothKeysRequired)
{
    expectRoundTrip(ErrorInfo{"failed", "unsupported: agent does not handle appList"},
                    R"j({"code":"failed","message":"unsupported: agent does not handle appList"})j");
    // Unknown keys such as extra are ignored on decode.
    EXPECT_EQ(decodeJsonText<ErrorInfo>(R"j({"code":"c","message":"m","extra":{}})j"), (ErrorInfo{"c", "m"}));
    // A missing message and a null message are both refused; null does not stand in for empty
    // text.
    expectRefused<ErrorInfo>({R"j({"code":"c"})j", R"j({"code":"c","message":null})j"});
}

TEST(AppRecords, EncodeExactlyTheirPresentKeys)
{
    // Absent path is left out, but openFiles is written even when it is empty.
    expectRoundTrip(LaunchRequest{"com.example.app", {}, {}}, R"j({"bundleID":"com.example.app","openFiles":[]})j");
    // Slashes in paths are escaped as \/ in the output.
    expectRoundTrip(LaunchRequest{{}, "/Applications/A.app", {"/Users/a/x.txt", "/b"}},
                    R"j({"openFiles":["\/Users\/a\/x.txt","\/b"],"path":"\/Applications\/A.app"})j");
    // Neither bundleID nor path is needed to decode; openFiles alone gives a default-constructed
    // request.
    EXPECT_EQ(decodeJsonText<LaunchRequest>(R"j({"openFiles":[]})j"), LaunchRequest{});
    // openFiles compares in order.
    EXPECT_NE((LaunchRequest{"a", {}, {"x", "y"}}), (LaunchRequest{"a", {}, {"y", "x"}}));
    expectRoundTrip(LaunchResult{"com.example.app", 812}, R"j({"bundleID":"com.example.app","pid":812})j");
    expectRoundTrip(InstallRequest{"/Volumes/S/A.app", "com.a", {}, {}}, R"j({"bundleID":"com.a","sharedAppPath":"\/Volumes\/S\/A.app"})j");
    expectRoundTrip(InstallRequest{"s", "b", "p", "q"},
                    R"j({"bundleID":"b","sharedAppPath":"s","sharedPrefsPath":"p","sharedSupportPath":"q"})j");
    // An empty bundleID is still written, unlike the absent pid and version, which are left out.
    expectRoundTrip(GuestApp{"", "Notes", "/A/N.app", {}, false, {}}, R"j({"bundleID":"","name":"Notes","path":"\/A\/N.app","running":false})j");
    // A negative pid is encoded as given.
    expectRoundTrip(GuestApp{"b", "N", "p", "1.2", true, -5}, R"j({"bundleID":"b","name":"N","path":"p","pid":-5,"running":true,"version":"1.2"})j");
}

TEST(AppRecords, RefuseMissingRequiredKeysAndWidePids)
{
    expectRefused<LaunchRequest>({R"j({"bundleID":"b","path":"p"})j", R"j({"openFiles":"x"})j"});
    // The first case lacks running; the others show pid must fit a 32-bit signed integer, since
    // 4294967296 and 2147483648 lie just past the unsigned and signed limits.
    expectRefused<GuestApp>({R"j({"bundleID":"b","name":"n","path":"p"})j",
                             R"j({"bundleID":"b","name":"n","path":"p","running":true,"pid":4294967296})j",
                             R"j({"bundleID":"b","name":"n","path":"p","running":true,"pid":2147483648})j"});
    // pid is required and must be a whole number.
    expectRefused<LaunchResult>({R"j({"bundleID":"b"})j", R"j({"bundleID":"b","pid":1.5})j"});
    expectRefused<InstallRequest>({R"j({"bundleID":"b"})j", R"j({"bundleID":"b","sharedAppPath":"s","sharedPrefsPath":1})j"});
}

// y is fractional while the other frame values are whole, so the text shows whole numbers printed
// without a fraction and decimals kept.
const GuestWindow window{77, 501, {}, "Untitled", {10, 20.5, 300, 200}, 0, 2, true, false, true, {}};
const char* windowJson = R"j({"frame":{"height":200,"width":300,"x":10,"y":20.5},"isFocused":true,"isMinimized":false,)j"
                         R"j("isOnScreen":true,"layer":0,"pid":501,"title":"Untitled","windowID":77,"zIndex":2})j";

TEST(WindowRecords, EncodeAndDecode)
{
    expectRoundTrip(window, windowJson);
    GuestWindow sheet = window;
    sheet.bundleID = "com.a";
    sheet.attachedTo = 76;
    // Checks the optional bundleID and attachedTo survive a round trip without pinning their text.
    EXPECT_EQ(decodeJsonText<GuestWindow>(encode(sheet)), sheet);
    // An empty query encodes as an empty object.
    expectRoundTrip(WindowQuery{}, "{}");
    expectRoundTrip(WindowQuery{812, {}}, R"j({"pid":812})j");
    // The event nests the full window record under window, with the same text it has on its own.
    expectRoundTrip(WindowEvent{WindowEvent::Kind::titleChanged, window},
                    std::string(R"j({"kind":"titleChanged","window":)j") + windowJson + "}");
    expectRoundTrip(WindowAction{5, WindowAction::Kind::focus, {}}, R"j({"kind":"focus","windowID":5})j");
    // The record carries unusable frames; the agent refuses them.
    expectRoundTrip(WindowAction{5, WindowAction::Kind::move, WireRect{100000, 0, -1, 0}},
                    R"j({"frame":{"height":0,"width":-1,"x":100000,"y":0},"kind":"move","windowID":5})j");
}

TEST(WindowRecords, KindsAreExactRawValues)
{
    const char* eventRaws[] = {"created", "closed", "moved", "resized", "focused", "titleChanged", "minimized", "restored"};
    // Pairs each raw name with allKinds by position, so the two lists must keep the same order.
    for (size_t i = 0; i < WindowEvent::allKinds.size(); ++i)
        EXPECT_EQ(WindowEvent::kindFromRaw(eventRaws[i]), WindowEvent::allKinds[i]);
    const char* actionRaws[] = {"move", "resize", "setFrame", "close", "focus", "minimize", "restore"};
    for (size_t i = 0; i < WindowAction::allKinds.size(); ++i)
        EXPECT_EQ(WindowAction::rawValue(WindowAction::allKinds[i]), actionRaws[i]);
    // Raw kind names are matched case-sensitively in both enums.
    EXPECT_EQ(WindowEvent::kindFromRaw("Moved"), std::nullopt);
    EXPECT_EQ(WindowAction::kindFromRaw("SetFrame"), std::nullopt);
}

TEST(WindowRecords, RefuseBadShapes)
{
    const std::string w = windowJson;
    // In order: a frame without height, a windowID past 32 bits, and a null title.
    expectRefused<GuestWindow>({
        R"j({"frame":{"width":300,"x":10,"y":20.5},"isFocused":true,"isMinimized":false,"isOnScreen":true,"layer":0,"pid":501,"title":"","windowID":77,"zIndex":2})j",
        R"j({"frame":{"height":1,"width":300,"x":10,"y":20.5},"isFocused":true,"isMinimized":false,"isOnScreen":true,"layer":0,"pid":501,"title":"","windowID":4294967296,"zIndex":2})j",
        R"j({"frame":{"height":1,"width":300,"x":10,"y":20.5},"isFocused":true,"isMinimized":false,"isOnScreen":true,"layer":0,"pid":501,"title":null,"windowID":1,"zIndex":2})j",
    });
    // An event needs a kind in its exact case and a window.
    expectRefused<WindowEvent>({R"j({"kind":"Moved","window":)j" + w + "}", R"j({"kind":"moved"})j"});
    // An unknown action kind and a frame missing most of its keys are refused.
    expectRefused<WindowAction>({R"j({"kind":"zoom","windowID":1})j", R"j({"kind":"move","windowID":1,"frame":{"x":1}})j"});
}

TEST(WireRect, ComparesAsNumbersAndRefusesNonFiniteOnEncode)
{
    // Comparison is numeric, so negative zero equals zero and NaN never equals itself.
    EXPECT_EQ((WireRect{0, 0, 1, 1}), (WireRect{-0.0, 0, 1, 1}));
    const WireRect nan{NAN, 0, 0, 0};
    EXPECT_NE(nan, nan);
    // NaN cannot be written as JSON, so encoding throws.
    EXPECT_THROW(encode(nan), JsonError);
}

TEST(StreamRequest, CodecAsNumber)
{
    // codec is written as its number (h264 as 2, rawBGRA as 1), and scale 1.0 prints as 1.
    expectRoundTrip(StreamRequest{3, 77, 60, 1.0, VideoCodec::h264}, R"j({"codec":2,"fps":60,"scale":1,"streamID":3,"windowID":77})j");
    expectRoundTrip(StreamRequest{3, 77, 121, 2.5, VideoCodec::rawBGRA}, R"j({"codec":1,"fps":121,"scale":2.5,"streamID":3,"windowID":77})j");
    // In order: codec values 3 and 258, codec as text, a negative streamID, and scale missing.
    expectRefused<StreamRequest>({
        R"j({"codec":3,"fps":60,"scale":1,"streamID":3,"windowID":77})j",
        R"j({"codec":258,"fps":60,"scale":1,"streamID":3,"windowID":77})j",
        R"j({"codec":"2","fps":60,"scale":1,"streamID":3,"windowID":77})j",
        R"j({"codec":2,"fps":60,"scale":1,"streamID":-1,"windowID":77})j",
        R"j({"codec":2,"fps":60,"streamID":1,"windowID":77})j",
    });
}

TEST(MenuNode, TreeSurvivesRoundTrip)
{
    // A three-level tree, including a node with an empty title and a nested child, must decode
    // equal to what was encoded.
    const MenuNode file{"File", {1}, true, false, {}, {
        MenuNode{"New", {1, 0}, true, false, "\u2318N", {}},
        MenuNode{"", {1, 1}, false, false, {}, {}},
        MenuNode{"Recent", {1, 2}, true, true, {}, {MenuNode{"a.txt", {1, 2, 0}, true, false, {}, {}}}},
    }};
    EXPECT_EQ(decodeJsonText<MenuNode>(encode(file)), file);
    // The shortcut is written as raw UTF-8 rather than escaped, and children is written even when
    // it is empty.
    expectRoundTrip(MenuNode{"Quit", {0, 3}, true, false, "\u2318Q", {}},
                    R"j({"checked":false,"children":[],"enabled":true,"path":[0,3],"shortcut":"⌘Q","title":"Quit"})j");
    // In order: children missing, a child without its required keys, and a fractional path index.
    expectRefused<MenuNode>({R"j({"checked":false,"enabled":true,"path":[0],"title":"Quit"})j",
                             R"j({"checked":false,"children":[{}],"enabled":true,"path":[0],"title":"Quit"})j",
                             R"j({"checked":false,"children":[],"enabled":true,"path":[0.5],"title":"Quit"})j"});
}

TEST(Clipboard, BytesAsBase64)
{
    // Item data is raw bytes, including 0xFF and 0x00, plus one empty item whose data encodes as
    // an empty string.
    const ClipboardPayload payload{Hello::Role::agent, 42, {
        ClipboardItem{"public.utf8-plain-text", {'h', 'i'}},
        ClipboardItem{"public.png", {0x89, 0x50, 0xFF, 0x00}},
        ClipboardItem{"public.rtf", {}},
    }};
    expectRoundTrip(payload, R"j({"changeCount":42,"items":[{"data":"aGk=","type":"public.utf8-plain-text"},)j"
                             R"j({"data":"iVD\/AA==","type":"public.png"},{"data":"","type":"public.rtf"}],"origin":"agent"})j");
    expectRoundTrip(ClipboardPayload{Hello::Role::host, 0, {}}, R"j({"changeCount":0,"items":[],"origin":"host"})j");
    ClipboardPayload swapped = payload;
    // Item order matters for equality.
    std::swap(swapped.items[0], swapped.items[1]);
    EXPECT_NE(swapped, payload);
    // Pins the shared size limit and the first supported type.
    EXPECT_EQ(ClipboardPayload::maxBytes, 2'621'440);
    EXPECT_EQ(ClipboardPayload::supportedTypes[0], "public.utf8-plain-text");
    // In order: unknown origin, fractional changeCount, items missing, data without the trailing
    // padding it has above, and an item without type.
    expectRefused<ClipboardPayload>({
        R"j({"changeCount":1,"items":[],"origin":"guest"})j",
        R"j({"changeCount":1.5,"items":[],"origin":"host"})j",
        R"j({"changeCount":1,"origin":"host"})j",
        R"j({"changeCount":1,"items":[{"data":"aGk","type":"t"}],"origin":"host"})j",
        R"j({"changeCount":1,"items":[{"data":"aGk="}],"origin":"host"})j",
    });
}

} // namespace
} // namespace amb
