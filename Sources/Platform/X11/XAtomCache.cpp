/*
 * Maps atom names to atoms and back for one display, caching each answer in two maps under a mutex
 * so later lookups skip the server. Both lookups check the cache under the lock, release it for
 * the server request, then relock to store the result in both maps, so a lookup in either
 * direction also fills the other.
 */
#include "Platform/X11/XAtomCache.h"

#include "Platform/X11/XErrorTrap.h"

#include <X11/Xlib.h>

namespace amb::x11 {

unsigned long XAtomCache::get(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = atoms_.find(name); found != atoms_.end())
            return found->second;
    }
    // False makes the server create the atom for a new name rather than report it missing; two
    // threads racing on one name get the same atom, and the later emplace leaves the stored entry
    // unchanged.
    const Atom atom = XInternAtom(display_, name.c_str(), False);
    std::lock_guard lock(mutex_);
    atoms_.emplace(name, atom);
    names_.emplace(atom, name);
    return atom;
}

std::string XAtomCache::name(unsigned long atom)
{
    if (atom == None)
        return {};
    {
        std::lock_guard lock(mutex_);
        if (auto found = names_.find(atom); found != names_.end())
            return found->second;
    }
    std::string result;
    {
        // The trap holds the display and catches the error for an unknown atom, which then yields
        // an empty name that is not cached, so a later call asks the server again.
        XErrorTrap trap(display_);
        char* raw = XGetAtomName(display_, atom);
        result = raw ? raw : "";
        if (raw)
            XFree(raw);
        if (trap.sync())
            return {};
    }
    std::lock_guard lock(mutex_);
    names_.emplace(atom, result);
    atoms_.emplace(result, atom);
    return result;
}

} // namespace amb::x11
