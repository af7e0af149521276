#pragma once

#include "Platform/Atspi/AtspiCallBatch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace amb {

class AtspiConnection;

// What one request has read of one object; a field is empty until asked for, and stays empty when the answer
// did not come.
struct AtspiNode {
    std::optional<int> role;
    std::optional<std::string> name;
    // AT-SPI state bits, by AtspiStateType.
    std::optional<std::uint64_t> states;
    std::optional<std::string> keyBinding;
    std::optional<std::vector<AtspiRef>> children;
    // The fields asked for, answered or not.
    unsigned asked = 0;
};

// Objects read a level at a time: the fields of a whole level are asked for at once, and what came back is kept.
class AtspiNodes {
public:
    static constexpr unsigned roleField = 1, nameField = 2, statesField = 4, keyBindingField = 8, childrenField = 16,
                              allFields = 31;

    virtual ~AtspiNodes() = default;

    // Reads the fields of every object that has not been asked for them yet, in one round trip.
    virtual void fetch(const std::vector<AtspiRef>& refs, unsigned fields) = 0;
    // What has been read of the object; a reference stays good for the reader's life.
    virtual AtspiNode& node(const AtspiRef& ref) = 0;
};

// One request's time and everything it has read. A round trip may take what is left of the time as long as
// the app keeps answering; one in which no answer came for the per-call bound means the app is not answering
// (a stopped app delays every call by the time-out), so the request asks nothing more.
class AtspiRequest : public AtspiNodes {
public:
    static constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
    static constexpr const char* actionInterface = "org.a11y.atspi.Action";
    static constexpr const char* textInterface = "org.a11y.atspi.Text";
    static constexpr const char* selectionInterface = "org.a11y.atspi.Selection";

    // `readAhead`: how many objects `takeReadAhead` grants in all.
    AtspiRequest(std::shared_ptr<AtspiConnection> connection, std::chrono::milliseconds budget,
                 std::chrono::milliseconds callBound, std::size_t readAhead);

    // Sends what `queue` asks for, all at once, and waits for the answers; false when nothing could be asked
    // or the time ran out.
    bool run(const std::function<void(AtspiCallBatch&)>& queue);
    void fetch(const std::vector<AtspiRef>& refs, unsigned fields) override;
    // The map never moves its nodes.
    AtspiNode& node(const AtspiRef& ref) override { return nodes_[ref]; }
    // How many of `wanted` objects may still be read ahead in this request.
    std::size_t takeReadAhead(std::size_t wanted);
    // The process ids of the apps' connections, asked of the bus.
    std::map<std::string, std::int32_t> processes(const std::set<std::string>& buses);
    // The root object of the app with this process id: the registry lists every app's root, and the bus tells
    // whose connection each is.
    std::optional<AtspiRef> application(std::int32_t pid);

private:
    void queueFields(AtspiCallBatch& batch, const AtspiRef& ref, unsigned fields);

    const std::shared_ptr<AtspiConnection> connection_;
    const std::chrono::steady_clock::time_point deadline_;
    const std::chrono::milliseconds callBound_;
    bool spent_ = false;
    std::size_t readAheadLeft_;
    std::map<AtspiRef, AtspiNode> nodes_;
};

} // namespace amb
