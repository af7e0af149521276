/*
 * Checks frontMenuBar's search of an app's accessible tree against FakeNodes, a tree held in
 * memory that answers fetch calls from a map and counts the round trips and objects read. Each
 * test adds objects by path with a role, children and state bits, searches from the "app" object
 * through found, and checks the bar's path, the number of fetches, or that the limit stops the
 * search. The tests cover how deep the bar lies, objects that do not answer, which window's bar is
 * chosen, and the read limit.
 */
#include "Platform/Atspi/AtspiMenuBarSearch.h"

#include <gtest/gtest.h>

#include <atspi/atspi-constants.h>

#include <map>

namespace amb::test {
namespace {

// An app's objects as the bus would give them; an object without a role does not answer.
class FakeNodes : public AtspiNodes {
public:
    struct Object {
        std::optional<int> role;
        std::uint64_t states = 0;
        std::vector<std::string> children;
    };

    void add(const std::string& path, std::optional<int> role, std::vector<std::string> children = {},
             std::uint64_t states = 0)
    {
        objects_[path] = Object {role, states, std::move(children)};
    }

    // Marks each ref as asked for the fields before it looks the ref up, so a missing or roleless
    // object still counts as read and is not read again. A call counts as one round trip only if
    // at least one ref was new to it.
    void fetch(const std::vector<AtspiRef>& refs, unsigned fields) override
    {
        bool asked = false;
        for (const AtspiRef& ref : refs) {
            AtspiNode& node = nodes_[ref];
            // A ref already asked for every requested field is skipped, so asking for it again
            // costs no read and no round trip.
            if ((node.asked & fields) == fields)
                continue;
            asked = true;
            node.asked |= fields;
            ++objectsRead;
            const auto found = objects_.find(ref.path);
            // An object that does not answer keeps no role, and its children stay unset.
            if (found == objects_.end() || !found->second.role)
                continue;
            node.role = found->second.role;
            node.states = found->second.states;
            // Emplaced before the loop so that a read object without children holds an empty list
            // rather than none.
            node.children.emplace();
            for (const std::string& child : found->second.children)
                node.children->push_back(at(child));
        }
        roundTrips += asked ? 1 : 0;
    }
    // Uses map operator[], so asking for a ref never read creates an empty node with asked at 0.
    AtspiNode& node(const AtspiRef& ref) override { return nodes_[ref]; }

    // Every ref shares the bus name ":1.5"; only the path tells objects apart.
    static AtspiRef at(const std::string& path) { return {":1.5", path}; }

    int roundTrips = 0;
    int objectsRead = 0;

private:
    std::map<std::string, Object> objects_;
    std::map<AtspiRef, AtspiNode> nodes_;
};

constexpr std::uint64_t showing = std::uint64_t(1) << ATSPI_STATE_SHOWING;
// Active includes the showing bit, so an active window also counts as showing.
constexpr std::uint64_t active = (std::uint64_t(1) << ATSPI_STATE_ACTIVE) | showing;

// Runs the search from "app" and gives the path of the bar found, or nothing; the limit defaults
// to 2000 objects.
std::optional<std::string> found(FakeNodes& nodes, std::size_t limit = 2000)
{
    const auto bar = frontMenuBar(nodes, FakeNodes::at("app"), limit);
    return bar ? std::optional(bar->path) : std::nullopt;
}

TEST(AtspiMenuBarSearch, FindsTheBarHoweverDeepItLies)
{
    // GTK packs the bar in boxes: application > frame > filler > filler > menu bar.
    FakeNodes nodes;
    nodes.add("app", ATSPI_ROLE_APPLICATION, {"frame"});
    nodes.add("frame", ATSPI_ROLE_FRAME, {"outer"}, showing);
    nodes.add("outer", ATSPI_ROLE_FILLER, {"inner", "label"});
    nodes.add("inner", ATSPI_ROLE_FILLER, {"box"});
    nodes.add("label", ATSPI_ROLE_LABEL);
    nodes.add("box", ATSPI_ROLE_FILLER, {"panel"});
    nodes.add("panel", ATSPI_ROLE_PANEL, {"bar"});
    nodes.add("bar", ATSPI_ROLE_MENU_BAR, {"file"});
    nodes.add("file", ATSPI_ROLE_MENU, {});
    // App, frame, outer, inner and label, box, panel and bar lie on seven levels; label is read in
    // the same trip as inner, so there are seven round trips in all.
    EXPECT_EQ(found(nodes), "bar");
    // A level per round trip, and nothing below the bar.
    EXPECT_EQ(nodes.roundTrips, 7);
    // The bar's children were never fetched, and its child "file" was never asked for.
    EXPECT_EQ(nodes.node(FakeNodes::at("file")).asked, 0u);
}

TEST(AtspiMenuBarSearch, AnObjectThatDoesNotAnswerIsPassedOver)
{
    FakeNodes nodes;
    nodes.add("app", ATSPI_ROLE_APPLICATION, {"frame"});
    // "mute" has no role, so fetch leaves it empty and the search goes on to its sibling "box".
    nodes.add("frame", ATSPI_ROLE_FRAME, {"mute", "box"}, showing);
    nodes.add("mute", std::nullopt);
    nodes.add("box", ATSPI_ROLE_FILLER, {"bar"});
    nodes.add("bar", ATSPI_ROLE_MENU_BAR);
    EXPECT_EQ(found(nodes), "bar");
}

// window1's bar is its direct child while the others lie one filler deeper, so the expected bars
// show that the window chosen wins over the shallower bar: active before showing, showing before
// hidden, otherwise the first window.
TEST(AtspiMenuBarSearch, TheFrontWindowsBarWins)
{
    struct Case {
        const char* what;
        std::uint64_t first;
        std::uint64_t second;
        std::uint64_t third;
        const char* bar;
    };
    const std::vector<Case> cases = {
        {"the active window", showing, active, showing, "bar2"},
        {"the first window showing", 0, showing, showing, "bar2"},
        {"the first when none shows", 0, 0, 0, "bar1"},
        {"the first when all show", showing, showing, showing, "bar1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNodes nodes;
        nodes.add("app", ATSPI_ROLE_APPLICATION, {"window1", "window2", "window3"});
        // The first window's bar lies shallower than the others'.
        nodes.add("window1", ATSPI_ROLE_FRAME, {"bar1"}, c.first);
        nodes.add("window2", ATSPI_ROLE_FRAME, {"box2"}, c.second);
        nodes.add("window3", ATSPI_ROLE_FRAME, {"box3"}, c.third);
        nodes.add("box2", ATSPI_ROLE_FILLER, {"bar2"});
        nodes.add("box3", ATSPI_ROLE_FILLER, {"bar3"});
        for (const char* bar : {"bar1", "bar2", "bar3"})
            nodes.add(bar, ATSPI_ROLE_MENU_BAR);
        EXPECT_EQ(found(nodes), c.bar);
    }
}

// The active dialog is searched first and yields no bar, so the search falls back to the showing
// main window.
TEST(AtspiMenuBarSearch, AFrontWindowWithoutABarLeavesItToTheNext)
{
    // An active dialog has no menu bar; the main window behind it has.
    FakeNodes nodes;
    nodes.add("app", ATSPI_ROLE_APPLICATION, {"main", "dialog"});
    nodes.add("main", ATSPI_ROLE_FRAME, {"bar"}, showing);
    nodes.add("dialog", ATSPI_ROLE_DIALOG, {"text", "ok"}, active);
    nodes.add("text", ATSPI_ROLE_LABEL);
    nodes.add("ok", ATSPI_ROLE_PUSH_BUTTON);
    nodes.add("bar", ATSPI_ROLE_MENU_BAR);
    EXPECT_EQ(found(nodes), "bar");
}

TEST(AtspiMenuBarSearch, NoMoreObjectsThanTheLimitAreRead)
{
    // A window of 50 panels ahead of the box that holds the bar, at the same level.
    const auto window = [] {
        FakeNodes nodes;
        std::vector<std::string> children;
        for (int i = 0; i < 50; ++i) {
            children.push_back("panel" + std::to_string(i));
            nodes.add(children.back(), ATSPI_ROLE_PANEL);
        }
        children.push_back("box");
        nodes.add("app", ATSPI_ROLE_APPLICATION, {"window"});
        nodes.add("window", ATSPI_ROLE_FRAME, children, showing);
        nodes.add("box", ATSPI_ROLE_FILLER, {"bar"});
        nodes.add("bar", ATSPI_ROLE_MENU_BAR);
        return nodes;
    };
    // The app's window, its 51 children and the bar.
    FakeNodes enough = window();
    EXPECT_EQ(found(enough, 53), "bar");
    FakeNodes fewer = window();
    // With a limit of 52 the bar would be the 53rd object below the app, so nothing is found after
    // the app and exactly 52 others have been read.
    EXPECT_EQ(found(fewer, 52), std::nullopt);
    EXPECT_EQ(fewer.objectsRead, 1 + 52);

    // An app object that does not answer gives nothing.
    FakeNodes none;
    none.add("app", std::nullopt);
    EXPECT_EQ(found(none), std::nullopt);
}

} // namespace
} // namespace amb::test
