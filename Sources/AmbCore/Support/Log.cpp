/*
 * Formats log lines with their subsystem, category and level, and sends each one to an installed
 * sink or to stderr. The level threshold is an atomic read without locking, seeded from the
 * environment on first use. Sink calls and stderr writes share one mutex, so lines written here
 * never interleave, and flush waits for a line in progress.
 */
#include "AmbCore/Support/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace amb {
namespace {

std::mutex sinkMutex;
Log::Sink& sink()
{
    // A function-local static is made on first use, so it exists even when a static logger writes
    // during start-up.
    static Log::Sink instance;
    return instance;
}

LogLevel thresholdFromEnvironment()
{
    const char* value = std::getenv("AMBREL_LOG_LEVEL");
    if (!value)
        return LogLevel::info;
    const std::string_view name(value);
    // Unknown or differently cased names, such as "DEBUG", fall back to info.
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault})
        if (Log::levelName(level) == name)
            return level;
    return LogLevel::info;
}

std::atomic<int>& thresholdValue()
{
    static std::atomic<int> value{static_cast<int>(thresholdFromEnvironment())};
    return value;
}

void emit(std::string line)
{
    // The newline is added before locking, so stderr gets one fwrite per line; the sink gets the
    // line without it.
    line.push_back('\n');
    std::lock_guard lock(sinkMutex);
    if (sink()) {
        sink()(std::string_view(line.data(), line.size() - 1));
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

Log::Log(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

void Log::write(LogLevel level, std::string_view message) const
{
    if (!enabled(level))
        return;
    emit(fmt::format("[{}:{}] {}: {}", subsystem_, category_, levelName(level), message));
}

void Log::plain(std::string_view message)
{
    emit(fmt::format("Ambrel: {}", message));
}

LogLevel Log::threshold()
{
    return static_cast<LogLevel>(thresholdValue().load(std::memory_order_relaxed));
}

void Log::setThreshold(LogLevel level)
{
    thresholdValue().store(static_cast<int>(level), std::memory_order_relaxed);
}

void Log::setSink(Sink newSink)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(newSink);
}

void Log::flush()
{
    std::lock_guard lock(sinkMutex);
    std::fflush(stderr);
}

std::string_view Log::levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

} // namespace amb
