/*
 * Adapts a weakly held guest session to the MenuGuest interface; each query locks the session and
 * answers empty once it, or its window list, is gone.
 */
#include "Ambrel/Menus/MenuGuest.h"

#include "Ambrel/Session/GuestSession.h"

namespace amb {

namespace {

class SessionMenuGuest final : public MenuGuest {
public:
    explicit SessionMenuGuest(std::weak_ptr<GuestSession> session) : session_(std::move(session)) {}

    // True until the last owner of the session releases it.
    bool exists() const override { return !session_.expired(); }

    std::shared_ptr<AgentLink> link() const override
    {
        const auto session = session_.lock();
        // Locked per call, so the mirror never keeps the session alive.
        return session ? session->link() : nullptr;
    }

    std::optional<std::int32_t> pid(std::uint32_t guestWindowID) const override
    {
        const auto session = session_.lock();
        if (!session || !session->windows())
            return std::nullopt;
        return session->windows()->pid(guestWindowID);
    }

private:
    std::weak_ptr<GuestSession> session_;
};

} // namespace

std::shared_ptr<MenuGuest> MenuGuest::of(std::weak_ptr<GuestSession> session)
{
    return std::make_shared<SessionMenuGuest>(std::move(session));
}

} // namespace amb
