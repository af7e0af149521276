#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

typedef struct _XDisplay Display;

namespace amb::x11 {

// Interned atoms of one display, looked up once each. Any thread; the server is asked without the lock held, so a
// caller inside an XErrorTrap (which holds the display) cannot deadlock against another caller.
class XAtomCache {
public:
    explicit XAtomCache(Display* display) : display_(display) {}

    unsigned long get(const std::string& name);
    // The atom's name, empty for None or an unknown atom.
    std::string name(unsigned long atom);

private:
    Display* display_;
    std::mutex mutex_;
    std::unordered_map<std::string, unsigned long> atoms_;
    std::unordered_map<unsigned long, std::string> names_;
};

} // namespace amb::x11
