/*
 * Holds one diagnostic report as a variant of seven plain case structs. Each case has defaulted
 * equality, so tests can compare whole observations. The converting constructor accepts any case
 * directly, `get` probes for one case, and `text` formats it for logs.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace amb {

// What the guest session reports for diagnostics.
struct Observation {
    struct launched {
        std::string bundleID;
        bool operator==(const launched&) const = default;
    };
    struct launchFailed {
        std::string bundleID;
        std::string code;
        bool operator==(const launchFailed&) const = default;
    };
    struct firstWindow {
        std::string bundleID;
        std::int64_t ms = 0;
        bool operator==(const firstWindow&) const = default;
    };
    struct appUsed {
        std::string bundleID;
        std::int64_t seconds = 0;
        bool operator==(const appUsed&) const = default;
    };
    struct slept {
        bool ok = false;
        bool operator==(const slept&) const = default;
    };
    struct resumed {
        bool ok = false;
        std::vector<std::string> apps;
        bool operator==(const resumed&) const = default;
    };
    struct sessionEnded {
        std::int64_t seconds = 0;
        std::int64_t windows = 0;
        // Empty when the session's sleep result is unknown; `text` then shows "none".
        std::optional<bool> sleptOK;
        bool operator==(const sessionEnded&) const = default;
    };

    using Case = std::variant<launched, launchFailed, firstWindow, appUsed, slept, resumed, sessionEnded>;

    // Not explicit and constrained to what the variant accepts, so a bare case such as
    // `Observation::slept {true}` converts implicitly, and unrelated types are rejected at compile
    // time.
    template <class C>
        requires std::is_constructible_v<Case, C>
    Observation(C c) : value(std::move(c))
    {
    }

    // Null when the observation holds a different case.
    template <class C>
    const C* get() const
    {
        return std::get_if<C>(&value);
    }

    // "appUsed com.example.app seconds=600", for logs and test failures.
    std::string text() const;

    Case value;
    // Equal only when both hold the same case with equal fields.
    bool operator==(const Observation&) const = default;
};

} // namespace amb
