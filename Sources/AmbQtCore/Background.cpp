#include "AmbQtCore/Background.h"

#include "AmbQtCore/MainThread.h"

#include <QThreadPool>

#include <deque>
#include <mutex>
#include <utility>

namespace amb::detail {
namespace {

// Blocking calls may wait for minutes (installs): the pool is wide and separate from Qt's global one.
// Calls wait in a queue under a standard lock, so that the hand-over to a worker is visible to race checkers.
struct Workers {
    std::mutex lock;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> calls;
    // Last, so it is destroyed first: its destructor waits for every call, which still needs the queue.
    QThreadPool pool;

    Workers()
    {
        pool.setMaxThreadCount(64);
        pool.setObjectName("amb.background");
    }
};

Workers& workers()
{
    static Workers instance;
    return instance;
}

void runOne()
{
    std::pair<std::function<void()>, std::function<void()>> call;
    {
        std::lock_guard guard(workers().lock);
        call = std::move(workers().calls.front());
        workers().calls.pop_front();
    }
    call.first();
    MainThread::post(std::move(call.second));
}

} // namespace

void runInBackground(std::function<void()> work, std::function<void()> resume)
{
    {
        std::lock_guard guard(workers().lock);
        workers().calls.emplace_back(std::move(work), std::move(resume));
    }
    workers().pool.start([] { runOne(); });
}

} // namespace amb::detail
