/*
 * Tests the JSON form of ControlMessage, a variant with one alternative per message kind, and of
 * ControlEnvelope, which wraps a message with an id and an optional replyTo. Each message encodes
 * as an object with exactly one key, the case name. That key holds an "_0" payload, the case's
 * named fields, or an empty object. Keys come out sorted and slashes escaped. Decoding throws a
 * JsonError whose kind and dotted coding path show where the text went wrong.
 */
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/WireJSON.h"

#include "JsonErrorCases.h"

#include <gtest/gtest.h>

#include <cmath>

namespace amb {
namespace {

using M = ControlMessage;

// Several cases share these, so the stream and window JSON is spelled out once; the codec enum is
// written as an integer.
const StreamRequest stream{3, 77, 60, 0.5, VideoCodec::h264};
const char* streamJson = R"j({"codec":2,"fps":60,"scale":0.5,"streamID":3,"windowID":77})j";
const GuestWindow window{77, 501, "com.a", "T", {0, 0, 10, 10}, 0, 0, true, false, false, {}};
const char* windowJson = R"j({"bundleID":"com.a","frame":{"height":10,"width":10,"x":0,"y":0},"isFocused":false,)j"
                         R"j("isMinimized":false,"isOnScreen":true,"layer":0,"pid":501,"title":"T","windowID":77,"zIndex":0})j";

// One row per variant alternative: the value, its exact encoded text and the case name used as the
// JSON key.
struct Case {
    ControlMessage message;
    std::string json;
    std::string_view name;
};

std::vector<Case> everyCase()
{
    // In Hello, GuestApp, LaunchRequest, WindowQuery, WindowAction and InstallRequest the fields
    // written as {} produce no key, whereas menu's empty items are written as an empty array.
    const Hello hello{1, Hello::Role::host, "1.0", "Linux", "x86_64", {"simulation"}, {}};
    return {
        {M::hello{hello}, R"j({"hello":{"_0":{"arch":"x86_64","capabilities":["simulation"],"osVersion":"Linux",)j"
                          R"j("protocolVersion":1,"role":"host","softwareVersion":"1.0"}}})j", "hello"},
        {M::listApps{}, R"j({"listApps":{}})j", "listApps"},
        {M::appList{{GuestApp{"b", "N", "/A", {}, false, {}}}},
         R"j({"appList":{"_0":[{"bundleID":"b","name":"N","path":"\/A","running":false}]}})j", "appList"},
        {M::launchApp{LaunchRequest{"com.a", {}, {"/x"}}}, R"j({"launchApp":{"_0":{"bundleID":"com.a","openFiles":["\/x"]}}})j",
         "launchApp"},
        {M::launched{LaunchResult{"com.a", 9}}, R"j({"launched":{"_0":{"bundleID":"com.a","pid":9}}})j", "launched"},
        {M::quitApp{812}, R"j({"quitApp":{"pid":812}})j", "quitApp"},
        {M::listWindows{WindowQuery{501, {}}}, R"j({"listWindows":{"_0":{"pid":501}}})j", "listWindows"},
        {M::windowList{{window}}, std::string(R"j({"windowList":{"_0":[)j") + windowJson + "]}}", "windowList"},
        {M::startStream{stream}, std::string(R"j({"startStream":{"_0":)j") + streamJson + "}}", "startStream"},
        {M::stopStream{4294967295u}, R"j({"stopStream":{"streamID":4294967295}})j", "stopStream"},
        {M::streamStarted{stream}, std::string(R"j({"streamStarted":{"_0":)j") + streamJson + "}}", "streamStarted"},
        {M::requestKeyframe{3}, R"j({"requestKeyframe":{"streamID":3}})j", "requestKeyframe"},
        {M::updateStream{stream}, std::string(R"j({"updateStream":{"_0":)j") + streamJson + "}}", "updateStream"},
        {M::windowEvent{WindowEvent{WindowEvent::Kind::closed, window}},
         std::string(R"j({"windowEvent":{"_0":{"kind":"closed","window":)j") + windowJson + "}}}", "windowEvent"},
        {M::windowAction{WindowAction{77, WindowAction::Kind::close, {}}},
         R"j({"windowAction":{"_0":{"kind":"close","windowID":77}}})j", "windowAction"},
        {M::clipboard{ClipboardPayload{Hello::Role::host, 5, {ClipboardItem{"public.utf8-plain-text", {'a'}}}}},
         R"j({"clipboard":{"_0":{"changeCount":5,"items":[{"data":"YQ==","type":"public.utf8-plain-text"}],"origin":"host"}}})j",
         "clipboard"},
        {M::installApp{InstallRequest{"/S/A.app", "com.a", {}, "/S/Sup"}},
         R"j({"installApp":{"_0":{"bundleID":"com.a","sharedAppPath":"\/S\/A.app","sharedSupportPath":"\/S\/Sup"}}})j",
         "installApp"},
        {M::installed{"com.a", "/Applications/A.app"}, R"j({"installed":{"bundleID":"com.a","path":"\/Applications\/A.app"}})j",
         "installed"},
        {M::getMenu{42}, R"j({"getMenu":{"pid":42}})j", "getMenu"},
        {M::menu{42, {}}, R"j({"menu":{"items":[],"pid":42}})j", "menu"},
        {M::pressMenu{42, {1, 0}}, R"j({"pressMenu":{"path":[1,0],"pid":42}})j", "pressMenu"},
        {M::status{}, R"j({"status":{}})j", "status"},
        {M::ok{}, R"j({"ok":{}})j", "ok"},
        {M::error{ErrorInfo{"failed", "badRequest: window frame out of range"}},
         R"j({"error":{"_0":{"code":"failed","message":"badRequest: window frame out of range"}}})j", "error"},
    };
}

TEST(ControlMessage, EveryCaseEncodesAndDecodesExactly)
{
    const auto cases = everyCase();
    // The list must cover every alternative, and the index check below ties each row to its
    // position in the variant, so a new message kind fails here until a row is added in the right
    // place.
    ASSERT_EQ(cases.size(), std::variant_size_v<M::Case>);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.message.value.index(), i);
        EXPECT_EQ(c.message.caseName(), c.name);
        // Exact text comparison pins key order and escaping as well as content.
        EXPECT_EQ(WireJSON::encode(c.message), c.json) << c.name;
        EXPECT_EQ(WireJSON::decode<ControlMessage>(c.json), c.message) << c.json;
    }
}

TEST(ControlMessage, StatusWithPayloadAndEquality)
{
    const ControlMessage full = M::status{AgentStatus{1, {}, true, true, {}, {}}};
    EXPECT_EQ(WireJSON::encode(full),
              R"j({"status":{"_0":{"accessibilityGranted":true,"activeStreams":[],"screenRecordingGranted":true,"uptimeSeconds":1}}})j");
    // A status with a payload differs from an empty one, and two cases with the same number but
    // different kinds are unequal.
    EXPECT_NE(full, ControlMessage(M::status{}));
    EXPECT_NE(ControlMessage(M::quitApp{1}), ControlMessage(M::getMenu{1}));
    // A null payload decodes to the status without a payload.
    EXPECT_EQ(WireJSON::decode<ControlMessage>(R"j({"status":{"_0":null}})j"), ControlMessage(M::status{}));
    const ControlMessage bad = M::windowAction{WindowAction{1, WindowAction::Kind::move, WireRect{NAN, 0, 0, 0}}};
    // A NaN coordinate can't be written as JSON, so encoding throws instead of producing text.
    EXPECT_THROW(WireJSON::encode(bad), JsonError);
}

TEST(ControlMessage, DecodingLeniencies)
{
    const struct {
        const char* json;
        ControlMessage expected;
    } cases[] = {
        {R"j({"ok":{"x":1}})j", M::ok{}},
        {R"j({"ok":{},"extra":5})j", M::ok{}},
        {R"j({"listApps":{"_0":7}})j", M::listApps{}},
        {R"j({"quitApp":{"pid":-1}})j", M::quitApp{-1}},
        {R"j({"stopStream":{"streamID":0}})j", M::stopStream{0}},
        {R"j({"appList":{"_0":[]}})j", M::appList{}},
        {R"j({"pressMenu":{"path":[],"pid":1}})j", M::pressMenu{1, {}}},
    };
    // Decoding ignores extra keys beside the case name and inside its payload, and ignores a
    // payload under an empty case. It accepts -1 for a pid and 0 for a stream ID.
    for (const auto& c : cases)
        EXPECT_EQ(WireJSON::decode<ControlMessage>(c.json), c.expected) << c.json;
}

TEST(ControlMessage, RefusedTextsWithTheirErrors)
{
    using K = JsonError::Kind;
    const char* invalidKeys = "Invalid number of keys found, expected one.";
    // Each row gives the text, the expected error kind, the coding path and an expected message or
    // nullptr. The outer object must hold exactly one key naming a known case, matched with case.
    // Null payloads report valueNotFound and non-objects typeMismatch. Fractional integers,
    // 2147483648 for a pid and -1 for a stream ID report dataCorrupted, while a string where a
    // number belongs reports typeMismatch.
    test::expectDecodeErrors<ControlMessage>({
        {"{}", K::typeMismatch, "", invalidKeys},
        {R"j({"ok":{},"listApps":{}})j", K::typeMismatch, "", invalidKeys},
        {R"j({"Ok":{}})j", K::typeMismatch, "", invalidKeys},
        {R"j({"a":{},"b":1})j", K::typeMismatch, "", invalidKeys},
        {R"j({"ok":null})j", K::valueNotFound, "ok", nullptr},
        {R"j({"ok":[]})j", K::typeMismatch, "ok", nullptr},
        {R"j({"ok":true})j", K::typeMismatch, "ok", nullptr},
        {R"j({"listApps":"x"})j", K::typeMismatch, "listApps", nullptr},
        {R"j({"status":{"_0":{}}})j", K::keyNotFound, "status._0.uptimeSeconds", nullptr},
        {R"j({"quitApp":{}})j", K::keyNotFound, "quitApp.pid", nullptr},
        {R"j({"quitApp":{"pid":1.5}})j", K::dataCorrupted, "quitApp.pid", nullptr},
        {R"j({"quitApp":{"pid":"1"}})j", K::typeMismatch, "quitApp.pid", nullptr},
        {R"j({"quitApp":{"pid":2147483648}})j", K::dataCorrupted, "quitApp.pid", nullptr},
        {R"j({"stopStream":{"streamID":-1}})j", K::dataCorrupted, "stopStream.streamID", nullptr},
        {R"j({"hello":{}})j", K::keyNotFound, "hello._0", nullptr},
        {R"j({"hello":{"_0":null}})j", K::valueNotFound, "hello._0", nullptr},
        {R"j({"installed":{"path":"p"}})j", K::keyNotFound, "installed.bundleID", nullptr},
        {R"j({"menu":{"pid":1}})j", K::keyNotFound, "menu.items", nullptr},
        {R"j({"menu":{"items":[]}})j", K::keyNotFound, "menu.pid", nullptr},
        {R"j({"pressMenu":{"path":[1.5],"pid":1}})j", K::dataCorrupted, "pressMenu.path[0]", nullptr},
        {R"j({"clipboard":{"_0":{"changeCount":1,"items":[{"data":"*","type":"t"}],"origin":"host"}}})j",
         K::dataCorrupted, "clipboard._0.items[0].data", "Encountered Data is not valid Base64."},
        {R"j({"startStream":{"_0":{"codec":3,"fps":60,"scale":1,"streamID":3,"windowID":77}}})j", K::dataCorrupted,
         "startStream._0.codec", nullptr},
        {"[]", K::typeMismatch, "", nullptr},
    });
}

TEST(ControlEnvelope, SampleTextsByteForByte)
{
    const struct {
        ControlEnvelope envelope;
        const char* json;
    } cases[] = {
        {{4, M::listApps{}}, R"j({"id":4,"message":{"listApps":{}}})j"},
        {{7, 3, M::ok{}}, R"j({"id":7,"message":{"ok":{}},"replyTo":3})j"},
        {{5, M::quitApp{812}}, R"j({"id":5,"message":{"quitApp":{"pid":812}}})j"},
        {{2, M::status{}}, R"j({"id":2,"message":{"status":{}}})j"},
        {{4294967295u, 0, M::ok{}}, R"j({"id":4294967295,"message":{"ok":{}},"replyTo":0})j"},
    };
    for (const auto& c : cases) {
        // Keys come out sorted, so replyTo follows message, and it is left out when absent.
        EXPECT_EQ(WireJSON::encode(c.envelope), c.json);
        EXPECT_EQ(WireJSON::decode<ControlEnvelope>(c.json), c.envelope) << c.json;
    }
    // Input key order doesn't matter, a null replyTo equals a missing one and unknown keys are
    // ignored.
    EXPECT_EQ(WireJSON::decode<ControlEnvelope>(R"j({"id":4,"replyTo":null,"message":{"listApps":{}},"x":[]})j"),
              ControlEnvelope(4, M::listApps{}));
    // A replyTo of 0 is a value, so it differs from having no replyTo.
    EXPECT_NE(ControlEnvelope(7, M::ok{}), ControlEnvelope(7, 0, M::ok{}));
}

TEST(ControlEnvelope, RefusedTextsWithTheirErrors)
{
    using K = JsonError::Kind;
    // id must fit an unsigned 32-bit value, and errors inside the message carry the message prefix
    // in their path. Text that isn't JSON at all reports dataCorrupted at the root. When both id
    // and message are wrong, the id error is the one reported.
    test::expectDecodeErrors<ControlEnvelope>({
        {R"j({"message":{"ok":{}}})j", K::keyNotFound, "id", nullptr},
        {R"j({"id":1})j", K::keyNotFound, "message", nullptr},
        {R"j({"id":-1,"message":{"ok":{}}})j", K::dataCorrupted, "id", nullptr},
        {R"j({"id":4294967296,"message":{"ok":{}}})j", K::dataCorrupted, "id", nullptr},
        {R"j({"id":1,"replyTo":"2","message":{"ok":{}}})j", K::typeMismatch, "replyTo", nullptr},
        {R"j({"id":1,"message":{}})j", K::typeMismatch, "message", "Invalid number of keys found, expected one."},
        {R"j({"id":1,"message":{"ok":{},"error":{}}})j", K::typeMismatch, "message",
         "Invalid number of keys found, expected one."},
        {R"j({"id":1,"message":{"quitApp":{"pid":1.5}}})j", K::dataCorrupted, "message.quitApp.pid", nullptr},
        {R"j({"id":"1","message":{}})j", K::typeMismatch, "id", nullptr},
        {"not json", K::dataCorrupted, "", nullptr},
        {"", K::dataCorrupted, "", nullptr},
    });
}

} // namespace
} // namespace amb
