#pragma once

#include "FakeMenuRegistrar.h"

#include <filesystem>

namespace amb::test {

// What every test here shares: a D-Bus session of the test program's own (its accessibility bus starts on first
// use), the stand-in registrar of the global menu, one widget application on the test display, and a display of
// its own for the guest, as a guest's windows never share the host's screen: programs that the tests start find
// that one in DISPLAY. Everything is in place before the application makes its first menu bar, since Qt looks
// for the registrar only then.
class MenuTestEnvironment {
public:
    // Null when there is no test display or the session did not start; the tests then skip.
    static MenuTestEnvironment* ready();

    virtual ~MenuTestEnvironment() = default;
    virtual FakeMenuRegistrar& registrar() = 0;
    // A private folder of the run.
    virtual const std::filesystem::path& folder() const = 0;
};

} // namespace amb::test
