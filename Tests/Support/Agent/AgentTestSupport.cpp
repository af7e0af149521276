/*
 * Drives AgentService requests to completion from plain test code. answer starts the capture
 * coroutine, which writes the reply or the error text into a shared Outcome. It then spins the
 * event loop until the coroutine marks it done or five seconds pass.
 */
#include "Support/Agent/AgentTestSupport.h"

#include "AmbAgent/AgentService.h"
#include "AmbCore/Json/JsonText.h"

#include <QCoreApplication>

namespace amb::test {
namespace {

struct Outcome {
    bool done = false;
    std::string text;
};

// The outcome is shared, so the coroutine writes to storage it keeps alive itself. Error is caught
// first, so its description is used in place of what().
QCoro::Task<void> capture(std::shared_ptr<AgentService> service, ControlMessage message, std::shared_ptr<Outcome> out)
{
    try {
        const ControlMessage reply = co_await service->respond(message);
        out->text = "reply " + json(reply);
    } catch (const Error& error) {
        out->text = error.description();
    } catch (const std::exception& error) {
        out->text = error.what();
    }
    out->done = true;
}

} // namespace

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One last check at the deadline, so a condition that turns true during the final slice
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string answer(const std::shared_ptr<AgentService>& service, ControlMessage message)
{
    auto out = std::make_shared<Outcome>();
    auto task = capture(service, std::move(message), out);
    if (!spinUntil([&] { return out->done; }))
        return "no answer";
    return out->text;
}

std::string json(const ControlMessage& message)
{
    return JsonText::write(writeJson(message));
}

} // namespace amb::test
