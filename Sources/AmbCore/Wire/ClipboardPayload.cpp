/*
 * Converts clipboard items and payloads to and from JSON objects, with each readJson requiring
 * exactly the keys its writeJson sets. A payload's items list is coded element by element with the
 * item pair.
 */
#include "AmbCore/Wire/ClipboardPayload.h"

namespace amb {

nlohmann::json writeJson(const ClipboardItem& item)
{
    return JsonObjectOut().set("type", item.type).set("data", item.data).take();
}

void readJson(const JsonIn& in, ClipboardItem& item)
{
    item.type = in.required<std::string>("type");
    item.data = in.required<Bytes>("data");
}

nlohmann::json writeJson(const ClipboardPayload& payload)
{
    return JsonObjectOut()
        .set("origin", payload.origin)
        .set("changeCount", payload.changeCount)
        .set("items", payload.items)
        .take();
}

void readJson(const JsonIn& in, ClipboardPayload& payload)
{
    // The origin goes through the Role reader, so only "host" or "agent" is accepted; changeCount
    // is copied as read, with no ordering check here.
    payload.origin = in.required<Hello::Role>("origin");
    payload.changeCount = in.required<std::int64_t>("changeCount");
    payload.items = in.required<std::vector<ClipboardItem>>("items");
}

} // namespace amb
