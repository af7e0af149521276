#include "AmbAgent/BlockingRequest.h"

namespace amb::BlockingRequest {

std::optional<ControlMessage> run(const std::shared_ptr<ControlChannel>& channel, const ControlMessage& message,
                                  std::chrono::duration<double> timeout)
{
    try {
        return channel->request(message, std::chrono::ceil<std::chrono::milliseconds>(timeout));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace amb::BlockingRequest
