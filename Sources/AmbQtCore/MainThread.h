#pragma once

#include <functional>

namespace amb::MainThread {

// Whether the caller runs on the thread of the application object.
bool isCurrent();
// Runs `work` on the main thread's event loop and returns at once.
void post(std::function<void()> work);
// Runs `work` on the main thread and returns when it has finished; on the main thread it runs at once.
// The main thread must be running its event loop (or be the caller).
void run(std::function<void()> work);

} // namespace amb::MainThread
