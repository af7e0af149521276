/*
 * Wraps AT-SPI objects, each named by a bus name and object path, as AXElements, and serves
 * AtspiTree's lookups of an app's menu bar, its windows or a single object. Each lookup makes one
 * AtspiRequest, and every element it hands out, with their children and parents, shares that
 * request. Field reads ask the request to fetch a field bit for the element's ref and then read it
 * from the request's node. Other calls (text, parent, actions, selection) run a batch whose
 * callbacks fill local results. The connection is kept across lookups.
 */
#include "Platform/Atspi/AtspiTree.h"

#include "Platform/Atspi/AtspiConnection.h"
#include "Platform/Atspi/AtspiMenuBarSearch.h"
#include "Platform/Atspi/AtspiRequest.h"
#include "Platform/Atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

namespace amb {
namespace {

// An element holds only its reference and the shared request; every answer is read through that
// request when a method asks.
class AtspiElement : public AXElement {
public:
    AtspiElement(AtspiRef ref, std::shared_ptr<AtspiRequest> request)
        : ref_(std::move(ref)), request_(std::move(request))
    {}

    AXRole role() override
    {
        const auto role = read(AtspiRequest::roleField).role;
        // A role the request could not read counts as `other`, like one with no twin.
        return role ? axRoleFromAtspi(*role) : AXRole::other;
    }
    std::optional<std::string> title() override { return read(AtspiRequest::nameField).name; }
    std::optional<std::string> value() override
    {
        // A label's text is its name; a field's is its text content. A password field is never read.
        const AXRole kind = role();
        if (kind == AXRole::staticText)
            return title();
        if (kind == AXRole::secureTextField)
            return std::nullopt;
        std::optional<std::string> text;
        // The text takes two dependent calls: CharacterCount first, then GetText over 0 to that
        // count, queued on the same batch from the first callback. For example, a count of 5 asks
        // GetText(0, 5). `text` stays empty when either reply is missing or the count is not an
        // int32.
        request_->run([&](AtspiCallBatch& batch) {
            batch.property(ref_, AtspiRequest::textInterface, "CharacterCount",
                           [&, ref = ref_, calls = &batch](GVariant* count) {
                               if (!count || !g_variant_is_of_type(count, G_VARIANT_TYPE_INT32))
                                   return;
                               calls->call(ref, AtspiRequest::textInterface, "GetText",
                                           g_variant_new("(ii)", 0, g_variant_get_int32(count)), "(s)",
                                           [&text](GVariant* reply) {
                                               if (!reply)
                                                   return;
                                               const gchar* content = nullptr;
                                               g_variant_get(reply, "(&s)", &content);
                                               // &s borrows from the reply, so the string is copied
                                               // into `text` while the reply is alive.
                                               text = content;
                                           });
                           });
        });
        return text;
    }
    std::optional<bool> enabled() override { return hasState(ATSPI_STATE_SENSITIVE); }
    std::optional<bool> checked() override { return hasState(ATSPI_STATE_CHECKED); }
    std::optional<std::string> keyBinding() override { return read(AtspiRequest::keyBindingField).keyBinding; }
    // The children come with everything a reader asks of them, all read in one round trip.
    std::vector<std::shared_ptr<AXElement>> children() override
    {
        std::vector<std::shared_ptr<AXElement>> out;
        const auto refs = read(AtspiRequest::childrenField).children;
        if (!refs)
            return out;
        // Beyond the read-ahead allowance, each field is asked for when it is read.
        std::vector<AtspiRef> unread;
        // A child whose fields were all asked for already is left out, so a later children() call
        // costs nothing more for it.
        for (const AtspiRef& child : *refs)
            if ((request_->node(child).asked & AtspiRequest::allFields) != AtspiRequest::allFields)
                unread.push_back(child);
        // The list is cut to the count takeReadAhead grants. Children cut off are still returned
        // below and read each field when asked.
        unread.resize(request_->takeReadAhead(unread.size()));
        request_->fetch(unread, AtspiRequest::allFields);
        // Every child is returned, read ahead or not, in the order the parent listed them.
        for (const AtspiRef& child : *refs)
            out.push_back(std::make_shared<AtspiElement>(child, request_));
        return out;
    }
    bool press() override
    {
        return callForTruth(AtspiRequest::actionInterface, "DoAction", g_variant_new("(i)", 0));
    }
    // AT-SPI has no action that closes a menu. Qt's menu-bar entries open and close their popup menu with the
    // same action; a GTK menu bar closes the menu it has open when its selection is cleared. Elsewhere nothing
    // is done.
    bool cancel() override
    {
        // Only a menu is closed; any other element answers false without a call.
        if (role() != AXRole::menu)
            return false;
        const auto parent = parentRef();
        if (!parent)
            return false;
        // The parent is wrapped on this same request, so reading its role counts against this
        // request's budget.
        AtspiElement owner(*parent, request_);
        switch (owner.role()) {
        case AXRole::menuBar:
            return owner.clearSelection();
        case AXRole::menuItem:
            // The entry's action toggles its popup, so it is pressed only while the menu shows;
            // pressing it otherwise would open the menu. An unreadable state counts as not
            // showing.
            return hasState(ATSPI_STATE_SHOWING).value_or(false) && owner.press();
        default:
            return false;
        }
    }

private:
    // Reads the Parent property, an (so) pair of bus name and object path. The result is empty
    // when the property is missing or has another shape.
    std::optional<AtspiRef> parentRef()
    {
        std::optional<AtspiRef> parent;
        request_->run([&](AtspiCallBatch& batch) {
            batch.property(ref_, AtspiRequest::accessibleInterface, "Parent", [&parent](GVariant* value) {
                if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(so)")))
                    return;
                const gchar* bus = nullptr;
                const gchar* path = nullptr;
                g_variant_get(value, "(&s&o)", &bus, &path);
                parent = AtspiRef {bus, path};
            });
        });
        return parent;
    }

    // What a method that answers true or false answers; false when it does not answer. `parameters`, a floating
    // variant or nullptr, is taken over.
    bool callForTruth(const char* interface, const char* method, GVariant* parameters)
    {
        // Sinking turns the floating reference into one held here. The variant then outlives the
        // batch's use of it and is released once after run returns.
        if (parameters)
            g_variant_ref_sink(parameters);
        bool done = false;
        request_->run([&](AtspiCallBatch& batch) {
            batch.call(ref_, interface, method, parameters, "(b)", [&done](GVariant* reply) {
                if (reply)
                    g_variant_get(reply, "(b)", &done);
            });
        });
        if (parameters)
            g_variant_unref(parameters);
        return done;
    }

    bool clearSelection() { return callForTruth(AtspiRequest::selectionInterface, "ClearSelection", nullptr); }

    // Asks for one field bit of this ref and returns the request's node, whose member for that
    // field the caller reads; the node belongs to the request.
    const AtspiNode& read(unsigned field)
    {
        request_->fetch({ref_}, field);
        return request_->node(ref_);
    }

    std::optional<bool> hasState(AtspiStateType state)
    {
        const auto set = read(AtspiRequest::statesField).states;
        if (!set)
            return std::nullopt;
        // The set is a bit mask indexed by the state number. For example, state 3 is on when bit 3
        // of the set is 1.
        return ((*set >> state) & 1) != 0;
    }

    const AtspiRef ref_;
    const std::shared_ptr<AtspiRequest> request_;
};

} // namespace

std::shared_ptr<AtspiConnection> AtspiTree::connection()
{
    // A failed open is not retried, because asked_ stays set and connection_ stays empty. A
    // connection that has closed is reopened on the next call.
    if (!asked_ || (connection_ && connection_->closed())) {
        asked_ = true;
        connection_ = AtspiConnection::open();
    }
    return connection_;
}

std::shared_ptr<AXElement> AtspiTree::menuBar(std::int32_t pid)
{
    const auto bus = connection();
    if (!bus)
        return nullptr;
    // Each lookup makes a new request, so its time budget and read-ahead allowance start afresh.
    // The elements returned keep that request alive.
    const auto request = std::make_shared<AtspiRequest>(bus, requestBudget, callBound, readAheadLimit);
    const auto app = request->application(pid);
    if (!app)
        return nullptr;
    // The search reads at most searchLimit objects below the application.
    const auto bar = frontMenuBar(*request, *app, searchLimit);
    return bar ? std::make_shared<AtspiElement>(*bar, request) : nullptr;
}

std::vector<std::shared_ptr<AXElement>> AtspiTree::windows(std::int32_t pid)
{
    const auto bus = connection();
    if (!bus)
        return {};
    const auto request = std::make_shared<AtspiRequest>(bus, requestBudget, callBound, readAheadLimit);
    const auto app = request->application(pid);
    if (!app)
        return {};
    // The windows are the application object's children, so they come with their fields read ahead
    // as children() reads them.
    return AtspiElement(*app, request).children();
}

std::shared_ptr<AXElement> AtspiTree::element(const std::string& bus, const std::string& path)
{
    const auto connected = connection();
    if (!connected)
        return nullptr;
    // No lookup made this object, so it gets a request of its own.
    return std::make_shared<AtspiElement>(
        AtspiRef {bus, path}, std::make_shared<AtspiRequest>(connected, requestBudget, callBound, readAheadLimit));
}

} // namespace amb
