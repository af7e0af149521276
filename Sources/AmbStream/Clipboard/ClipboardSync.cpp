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
    if (pasteboard_->readableFromAnyThread())
        reader_ = std::make_unique<SerialQueue>("amb.clipboard");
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
    if (reader_)
        deliverRead();
    const auto count = pasteboard_->changeCount();
    if (count == lastSeen_)
        return;
    if (!reader_) {
        lastSeen_ = count;
        auto payload = snapshot();
        if (payload && onLocalChange)
            onLocalChange(*payload);
        return;
    }
    if (reading_)
        return; // a later poll, after this read is delivered, takes the newer change
    lastSeen_ = count;
    reading_ = true;
    reader_->async([this, applied = applied_] {
        auto payload = snapshot();
        std::lock_guard lock(readMutex_);
        read_ = Read{std::move(payload), applied};
    });
}

void ClipboardSync::deliverRead()
{
    std::optional<Read> read;
    {
        std::lock_guard lock(readMutex_);
        read.swap(read_);
    }
    if (!read)
        return;
    reading_ = false;
    if (read->applied != applied_)
        return;
    if (read->payload && onLocalChange)
        onLocalChange(*read->payload);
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
    applied_ += 1;
    lastSeen_ = lastPushed_ = pasteboard_->changeCount();
}

} // namespace amb
