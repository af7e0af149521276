#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace amb {

class AgentLink;
class GuestSession;

// What the menu mirror needs of the guest session. Main thread only.
class MenuGuest {
public:
    virtual ~MenuGuest() = default;
    // False once the session is gone.
    virtual bool exists() const = 0;
    // The current agent link; none while no agent is attached.
    virtual std::shared_ptr<AgentLink> link() const = 0;
    // The guest process of a shown guest window; none when it has no host window.
    virtual std::optional<std::int32_t> pid(std::uint32_t guestWindowID) const = 0;

    // The session, held weakly.
    static std::shared_ptr<MenuGuest> of(std::weak_ptr<GuestSession> session);
};

} // namespace amb
