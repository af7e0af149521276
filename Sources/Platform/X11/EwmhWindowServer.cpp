#include "Platform/X11/EwmhWindowServer.h"

#include "Platform/X11/XcbReply.h"

#include <xcb/res.h>

#include <algorithm>

namespace amb::x11 {

struct EwmhWindowServer::Atoms {
    explicit Atoms(XDisplay& d)
        : clientListStacking(std::uint32_t(d.atom("_NET_CLIENT_LIST_STACKING"))),
          supportingCheck(std::uint32_t(d.atom("_NET_SUPPORTING_WM_CHECK"))),
          activeWindow(std::uint32_t(d.atom("_NET_ACTIVE_WINDOW"))), pid(std::uint32_t(d.atom("_NET_WM_PID"))),
          name(std::uint32_t(d.atom("_NET_WM_NAME"))), utf8(std::uint32_t(d.atom("UTF8_STRING"))),
          state(std::uint32_t(d.atom("_NET_WM_STATE"))), hidden(std::uint32_t(d.atom("_NET_WM_STATE_HIDDEN"))),
          type(std::uint32_t(d.atom("_NET_WM_WINDOW_TYPE"))),
          opacity(std::uint32_t(d.atom("_NET_WM_WINDOW_OPACITY")))
    {
    }
    const std::uint32_t clientListStacking, supportingCheck, activeWindow, pid, name, utf8, state, hidden, type,
        opacity;
};

namespace {

// The requests for one window, sent together and answered in one go.
struct WindowRequests {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, netName, name, state, type, opacity, transientFor;
};

// Whether the check window that the root names (the reply of `rootCheck`) names itself.
bool managerRuns(xcb_connection_t* c, std::uint32_t supportingCheck, xcb_get_property_cookie_t rootCheck)
{
    const auto check = cardinals(takeProperty(c, rootCheck).get());
    if (!check || check->empty())
        return false;
    // A manager that went away leaves its check window behind on the root, or the id now names another window.
    const auto own = cardinals(
        takeProperty(c, askProperty(c, check->front(), supportingCheck, XCB_ATOM_WINDOW, 1)).get());
    return own && !own->empty() && own->front() == check->front();
}

} // namespace

EwmhWindowServer::EwmhWindowServer(std::shared_ptr<XDisplay> display)
    : display_(std::move(display)), atoms_(std::make_shared<const Atoms>(*display_))
{
}

bool EwmhWindowServer::hasWindowManager()
{
    xcb_connection_t* c = display_->xcb();
    const auto root = std::uint32_t(display_->root());
    return managerRuns(c, atoms_->supportingCheck, askProperty(c, root, atoms_->supportingCheck, XCB_ATOM_WINDOW, 1));
}

std::optional<std::vector<WindowRecord>> EwmhWindowServer::windows(bool onScreenOnly)
{
    xcb_connection_t* c = display_->xcb();
    const auto root = std::uint32_t(display_->root());
    // Asked together: whether a manager runs, its list, and the root's children for when none does.
    const auto checkCookie = askProperty(c, root, atoms_->supportingCheck, XCB_ATOM_WINDOW, 1);
    const auto stackingCookie = askProperty(c, root, atoms_->clientListStacking, XCB_ATOM_WINDOW);
    const auto treeCookie = xcb_query_tree(c, root);
    const bool managed = managerRuns(c, atoms_->supportingCheck, checkCookie);
    const auto stackingReply = takeProperty(c, stackingCookie);
    const auto tree = takeReply<xcb_query_tree_reply_t>(c, treeCookie, xcb_query_tree_reply);
    const auto stacking = managed ? cardinals(stackingReply.get()) : std::nullopt;
    // A manager runs but its list is unreadable (it restarts): the root's children would be its frames, not the
    // windows, so this read tells nothing.
    if (managed && !stacking)
        return std::nullopt;
    std::vector<std::uint32_t> ids;
    if (tree) {
        const auto* children = xcb_query_tree_children(tree.get());
        ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    if (stacking) {
        // The manager lists the windows it manages; menus and tooltips are not managed and stand in front.
        ids = unmanagedShown(ids);
        ids.insert(ids.begin(), stacking->begin(), stacking->end());
    } else if (!tree) {
        return std::nullopt;
    }
    // Both lists run bottom to top.
    std::reverse(ids.begin(), ids.end());
    auto records = read(ids);
    // A connection that broke on the way answers nothing, which is no news that every window closed.
    if (xcb_connection_has_error(c))
        return std::nullopt;
    if (onScreenOnly)
        std::erase_if(records, [](const WindowRecord& r) { return !r.isOnScreen.value_or(false); });
    return records;
}

std::vector<std::uint32_t> EwmhWindowServer::unmanagedShown(const std::vector<std::uint32_t>& children)
{
    xcb_connection_t* c = display_->xcb();
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(children.size());
    for (std::uint32_t child : children)
        cookies.push_back(xcb_get_window_attributes(c, child));
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto attributes =
            takeReply<xcb_get_window_attributes_reply_t>(c, cookies[i], xcb_get_window_attributes_reply);
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            out.push_back(children[i]);
    }
    return out;
}

std::optional<WindowRecord> EwmhWindowServer::window(std::uint32_t id)
{
    auto records = read({id});
    if (records.empty())
        return std::nullopt;
    return std::move(records.front());
}

std::optional<std::int32_t> EwmhWindowServer::frontmostPID()
{
    xcb_connection_t* c = display_->xcb();
    const auto root = std::uint32_t(display_->root());
    const auto checkCookie = askProperty(c, root, atoms_->supportingCheck, XCB_ATOM_WINDOW, 1);
    const auto activeCookie = askProperty(c, root, atoms_->activeWindow, XCB_ATOM_WINDOW, 1);
    const auto focusCookie = xcb_get_input_focus(c);
    const bool managed = managerRuns(c, atoms_->supportingCheck, checkCookie);
    const auto value = cardinals(takeProperty(c, activeCookie).get());
    const auto focus = takeReply<xcb_get_input_focus_reply_t>(c, focusCookie, xcb_get_input_focus_reply);
    std::uint32_t active = 0;
    if (managed) {
        if (value && !value->empty())
            active = value->front();
    } else if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT) {
        // Without a manager the focused window is the active one.
        active = focus->focus;
    }
    if (!active)
        return std::nullopt;
    const auto pid = cardinals(takeProperty(c, askProperty(c, active, atoms_->pid, XCB_ATOM_CARDINAL, 1)).get());
    if (!pid || pid->empty())
        return std::nullopt;
    return std::int32_t(pid->front());
}

std::vector<WindowRecord> EwmhWindowServer::read(const std::vector<std::uint32_t>& ids)
{
    xcb_connection_t* c = display_->xcb();
    const auto root = std::uint32_t(display_->root());
    const Atoms& a = *atoms_;
    std::vector<WindowRequests> requests;
    requests.reserve(ids.size());
    for (std::uint32_t id : ids)
        requests.push_back({xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
                            xcb_translate_coordinates(c, id, root, 0, 0), askProperty(c, id, a.pid, XCB_ATOM_CARDINAL, 1),
                            askProperty(c, id, a.name, a.utf8), askProperty(c, id, XCB_ATOM_WM_NAME),
                            askProperty(c, id, a.state, XCB_ATOM_ATOM), askProperty(c, id, a.type, XCB_ATOM_ATOM),
                            askProperty(c, id, a.opacity, XCB_ATOM_CARDINAL, 1),
                            askProperty(c, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1)});

    std::vector<WindowRecord> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const WindowRequests& r = requests[i];
        // Every reply is taken, also of a window that turned out to be gone, so none is left queued.
        const auto attributes =
            takeReply<xcb_get_window_attributes_reply_t>(c, r.attributes, xcb_get_window_attributes_reply);
        const auto geometry = takeReply<xcb_get_geometry_reply_t>(c, r.geometry, xcb_get_geometry_reply);
        const auto origin = takeReply<xcb_translate_coordinates_reply_t>(c, r.origin, xcb_translate_coordinates_reply);
        const auto pid = cardinals(takeProperty(c, r.pid).get());
        const auto netName = text(takeProperty(c, r.netName).get());
        const auto name = text(takeProperty(c, r.name).get());
        const auto state = cardinals(takeProperty(c, r.state).get());
        const auto type = cardinals(takeProperty(c, r.type).get());
        const auto opacity = cardinals(takeProperty(c, r.opacity).get());
        const auto transientFor = cardinals(takeProperty(c, r.transientFor).get());
        if (!attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;

        WindowRecord record;
        record.id = ids[i];
        if (pid && !pid->empty())
            record.pid = std::int32_t(pid->front());
        if (geometry && origin)
            record.bounds = WireRect {double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                                      double(geometry->height)};
        if (state)
            for (std::uint32_t atom : *state)
                record.states.push_back(display_->atomName(atom));
        if (type)
            for (std::uint32_t atom : *type)
                record.types.push_back(display_->atomName(atom));
        const bool hidden = state && std::find(state->begin(), state->end(), a.hidden) != state->end();
        record.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
        if (opacity && !opacity->empty())
            record.alpha = double(opacity->front()) / double(0xffffffffu);
        record.title = netName ? netName : name;
        if (transientFor && !transientFor->empty() && transientFor->front() != 0)
            record.transientFor = transientFor->front();
        out.push_back(std::move(record));
    }
    addOwnersOfClients(out);
    return out;
}

void EwmhWindowServer::addOwnersOfClients(std::vector<WindowRecord>& records)
{
    xcb_connection_t* c = display_->xcb();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return;
    std::vector<std::pair<WindowRecord*, xcb_res_query_client_ids_cookie_t>> asked;
    for (WindowRecord& record : records) {
        if (record.pid)
            continue;
        xcb_res_client_id_spec_t wanted {*record.id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        asked.emplace_back(&record, xcb_res_query_client_ids(c, 1, &wanted));
    }
    for (auto& [record, cookie] : asked) {
        const auto reply = takeReply<xcb_res_query_client_ids_reply_t>(c, cookie, xcb_res_query_client_ids_reply);
        if (!reply)
            continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
            const auto& [answered, length] = *it.data;
            if ((answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length == 4) {
                record->pid = std::int32_t(*xcb_res_client_id_value_value(it.data));
                break;
            }
        }
    }
}

} // namespace amb::x11
