#include "AmbStream/Clipboard/ClipboardSync.h"

#include "AmbCore/Support/Log.h"

#include <algorithm>
#include <cassert>

namespace amb {

namespace {

constexpr std::array<PasteboardType, 3> sharedKinds = {PasteboardType::plainText, PasteboardType::rtf,
                                                       PasteboardType::png};

} // namespace

ClipboardSync::ClipboardSync(Hello::Role origin, std::shared_ptr<Pasteboard> pasteboard, PollTimerFactory timers)
    : origin_(origin), pasteboard_(std::move(pasteboard)), timers_(std::move(timers)),
      thread_(std::this_thread::get_id()), lastSeen_(pasteboard_->changeCount())
{
}

ClipboardSync::~ClipboardSync() = default;

void ClipboardSync::checkThread() const
{
    if (std::this_thread::get_id() != thread_) {
        Log("com.ambrel.stream", "clipboard").fault("clipboard sync used off its thread");
        assert(false && "ClipboardSync belongs to the thread that made it");
    }
}

std::optional<PasteboardType> ClipboardSync::pasteboardType(std::string_view uniformType)
{
    for (std::size_t i = 0; i < ClipboardPayload::supportedTypes.size(); ++i)
        if (ClipboardPayload::supportedTypes[i] == uniformType)
            return sharedKinds[i];
    return std::nullopt;
}

void ClipboardSync::start(double interval)
{
    checkThread();
    timer_.reset();
    if (timers_)
        timer_ = timers_(interval, [this] { poll(); }); // the timer dies with this instance
}

void ClipboardSync::stop()
{
    checkThread();
    timer_.reset();
}

std::optional<ClipboardPayload> ClipboardSync::snapshot()
{
    // One deadline for the whole snapshot: an owner that answers slowly cannot stall the caller once per type.
    const auto deadline = std::chrono::steady_clock::now() + snapshotTimeout;
    const auto types = pasteboard_->types(deadline);
    for (const auto& type : types)
        if (std::find(privateMarkers.begin(), privateMarkers.end(), type) != privateMarkers.end())
            return std::nullopt;
    ClipboardPayload payload;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < sharedKinds.size(); ++i) {
        auto data = pasteboard_->data(sharedKinds[i], deadline);
        if (!data)
            continue;
        total += std::int64_t(data->size());
        if (total > ClipboardPayload::maxBytes)
            return std::nullopt;
        payload.items.push_back({std::string(ClipboardPayload::supportedTypes[i]), std::move(*data)});
    }
    if (payload.items.empty())
        return std::nullopt;
    payload.origin = origin_;
    payload.changeCount = pasteboard_->changeCount();
    return payload;
}

void ClipboardSync::poll()
{
    checkThread();
    const auto count = pasteboard_->changeCount();
    if (count == lastSeen_)
        return;
    lastSeen_ = count;
    auto payload = snapshot();
    if (payload && onLocalChange)
        onLocalChange(*payload);
}

std::optional<ClipboardPayload> ClipboardSync::snapshotIfChanged()
{
    checkThread();
    const auto count = pasteboard_->changeCount();
    if (count == lastPushed_)
        return std::nullopt;
    lastPushed_ = count;
    return snapshot();
}

void ClipboardSync::apply(const ClipboardPayload& payload)
{
    checkThread();
    if (payload.origin == origin_)
        return;
    std::vector<std::pair<PasteboardType, Bytes>> kept;
    std::int64_t total = 0;
    for (const auto& item : payload.items) {
        if (auto kind = pasteboardType(item.type)) {
            kept.emplace_back(*kind, item.data);
            total += std::int64_t(item.data.size());
        }
    }
    if (kept.empty() || total > ClipboardPayload::maxBytes)
        return;
    pasteboard_->write(kept);
    lastSeen_ = lastPushed_ = pasteboard_->changeCount();
}

} // namespace amb
