#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace amb {

enum class LogLevel { debug = 0, info = 1, notice = 2, error = 3, fault = 4 };

// One logger per component: subsystem ("com.ambrel.<area>") and category on every line.
// Lines go to stderr unless a sink is installed. Never pass secrets to a logger.
class Log {
public:
    Log(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void write(LogLevel level, std::string_view message) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const
    {
        if (enabled(LogLevel::debug))
            write(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) const
    {
        if (enabled(LogLevel::info))
            write(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> f, Args&&... args) const
    {
        if (enabled(LogLevel::notice))
            write(LogLevel::notice, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const
    {
        write(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> f, Args&&... args) const
    {
        write(LogLevel::fault, fmt::format(f, std::forward<Args>(args)...));
    }

    // A plain diagnostic line of the main application: "Ambrel: <message>".
    static void plain(std::string_view message);

    // Lowest level written; from AMBREL_LOG_LEVEL (debug, info, notice, error, fault) at first use, default info.
    static LogLevel threshold();
    static void setThreshold(LogLevel level);
    static bool enabled(LogLevel level) { return level >= threshold(); }

    // Replaces the output (stderr) for every logger; an empty function restores stderr. Tests use it.
    using Sink = std::function<void(std::string_view line)>;
    static void setSink(Sink sink);

    static std::string_view levelName(LogLevel level);

    // Waits for a line being written and pushes stderr out (before a process leaves with _exit).
    static void flush();

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace amb
