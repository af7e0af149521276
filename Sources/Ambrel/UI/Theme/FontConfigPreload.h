#pragma once

#include <thread>

namespace amb {

// Reads the system's font configuration on a thread of its own, so that a start-up can do other work meanwhile
// (the application object's start takes as long). Reading it again is then at once; it is safe from any thread.
class FontConfigPreload {
public:
    FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Until the configuration is read: a reader that came first would read it a second time.
    void wait();

private:
    std::jthread thread_;
};

} // namespace amb
