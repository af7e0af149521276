#pragma once

#include "AmbCore/Support/Log.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <string>
#include <utility>

namespace amb {

namespace detail {
template <class T>
QCoro::Task<void> watchDetached(QCoro::Task<T> task, std::string what)
{
    static const Log log("com.ambrel.app", "task");
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log.error("{} failed: {}", what, e.what());
    } catch (...) {
        log.error("{} failed", what);
    }
}
} // namespace detail

// Lets a main-thread task run on without anyone awaiting it. A discarded task keeps its exception to itself,
// so one that escapes here is logged under `what` ("stop the guest") instead of vanishing.
template <class T>
void startDetached(QCoro::Task<T> task, std::string what)
{
    [[maybe_unused]] QCoro::Task<void> watcher = detail::watchDetached(std::move(task), std::move(what));
}

} // namespace amb
