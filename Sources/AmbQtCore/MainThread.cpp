#include "AmbQtCore/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace amb::MainThread {
namespace {

// Work waits here, under a standard lock, and the event loop is only told to look: the hand-over from
// the posting thread to the main thread is then one that race checkers can follow.
struct Pending {
    std::mutex lock;
    std::deque<std::function<void()>> work;
};

Pending& pending()
{
    // Never destroyed: a worker still finishing while the process exits (a reader thread handing over its
    // connection's close) may post here after every static is gone.
    static Pending* const work = std::make_unique<Pending>().release();
    return *work;
}

void drain()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard guard(pending().lock);
            if (pending().work.empty())
                return;
            next = std::move(pending().work.front());
            pending().work.pop_front();
        }
        next();
    }
}

} // namespace

bool isCurrent()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> work)
{
    {
        std::lock_guard guard(pending().lock);
        pending().work.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { drain(); }, Qt::QueuedConnection);
}

void run(std::function<void()> work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    post([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done = true;
        finished.notify_all();
    });
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace amb::MainThread
