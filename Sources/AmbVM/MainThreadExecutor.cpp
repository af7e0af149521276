/*
 * Supplies the executor whose runAndWait() calls the work directly on the calling thread, so any
 * exception from the work propagates straight to the caller.
 */
#include "AmbVM/MainThreadExecutor.h"

namespace amb {
namespace {

class InPlace final : public MainThreadExecutor {
public:
    void runAndWait(const std::function<void()>& work) override { work(); }
};

} // namespace

std::shared_ptr<MainThreadExecutor> MainThreadExecutor::callingThread() { return std::make_shared<InPlace>(); }

} // namespace amb
