#include "AmbQtCore/Background.h"

#include "AmbQtCore/MainThread.h"

#include <QThreadPool>

namespace amb::detail {
namespace {

// Blocking calls may wait for minutes (installs): the pool is wide and separate from Qt's global one.
QThreadPool& workers()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(64);
        pool.setObjectName("amb.background");
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace

void runInBackground(std::function<void()> work, std::function<void()> resume)
{
    workers().start([work = std::move(work), resume = std::move(resume)]() mutable {
        work();
        MainThread::post(std::move(resume));
    });
}

} // namespace amb::detail
