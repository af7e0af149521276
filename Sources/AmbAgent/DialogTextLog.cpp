#include "AmbAgent/DialogTextLog.h"

#include "AmbCore/Model/StandalonePanel.h"
#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/UniqueFd.h"

#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace amb {

DialogTextLog::Options DialogTextLog::defaultOptions()
{
    Options options;
    options.marker = Folders::applicationSupport() / "AmbrelAgent" / "log-dialog-text";
    options.logFile = Folders::state() / "AmbrelAgent-dialogs.log";
    options.ownPID = static_cast<std::int32_t>(getpid());
    options.later = [](std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(delay, std::move(work));
    };
    return options;
}

DialogTextLog::DialogTextLog(std::shared_ptr<AXTree> tree, Options options)
    : tree_(std::move(tree)), options_(std::move(options))
{
}

void DialogTextLog::windowCreated(const GuestWindow& window)
{
    if (!window.bundleID)
        return;
    const bool service = std::find(services.begin(), services.end(), *window.bundleID) != services.end();
    const bool panel = StandalonePanel::isPanelLayer(window.layer) && window.pid != options_.ownPID;
    if (!service && !panel)
        return;
    std::error_code error;
    if (!std::filesystem::exists(options_.marker, error))
        return;
    options_.later(readDelay, [weak = weak_from_this(), window] {
        if (const auto self = weak.lock())
            self->logWindow(window);
    });
}

void DialogTextLog::logWindow(const GuestWindow& window)
{
    std::vector<std::string> texts;
    for (const auto& element : tree_->windows(window.pid)) {
        if (!element)
            continue;
        auto found = collect(*element, 0);
        texts.insert(texts.end(), found.begin(), found.end());
    }
    const std::string said = texts.empty() ? std::string("(no text readable)") : fmt::format("{}", fmt::join(texts, " | "));
    append(fmt::format("{} {} pid {} window {} layer {} \u201C{}\u201D: {}\n", IsoDate::format(options_.now()),
                       window.bundleID.value_or(""), window.pid, window.windowID, window.layer, window.title, said));
}

std::vector<std::string> DialogTextLog::collect(AXElement& element, int depth)
{
    std::vector<std::string> texts;
    if (depth > maxDepth)
        return texts;
    switch (element.role()) {
    case AXRole::staticText:
        if (auto value = element.value(); value && !value->empty())
            texts.push_back(std::move(*value));
        break;
    case AXRole::button:
        if (auto title = element.title(); title && !title->empty())
            texts.push_back("[" + *title + "]");
        break;
    case AXRole::textField:
    case AXRole::secureTextField:
    case AXRole::textArea:
        return texts;
    default:
        break;
    }
    for (const auto& child : element.children()) {
        if (texts.size() >= maxTexts)
            break;
        if (!child)
            continue;
        auto found = collect(*child, depth + 1);
        texts.insert(texts.end(), found.begin(), found.end());
    }
    if (texts.size() > maxTexts)
        texts.resize(maxTexts);
    return texts;
}

void DialogTextLog::append(const std::string& line)
{
    if (full_)
        return;
    std::error_code error;
    std::filesystem::create_directories(options_.logFile.parent_path(), error);
    const UniqueFd fd(::open(options_.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return;
    if (static_cast<std::uintmax_t>(info.st_size) > sizeLimit) {
        full_ = true;
        log_.notice("dialog text log is larger than 10 MiB; no more lines are written");
        return;
    }
    // One write per line, so the lines of two writers never interleave.
    [[maybe_unused]] const auto written = ::write(fd.get(), line.data(), line.size());
}

} // namespace amb
