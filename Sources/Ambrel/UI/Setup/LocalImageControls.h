#pragma once

#include <QWidget>

#include <filesystem>
#include <string>

namespace amb {

class AppModel;

// Restore images already on disk: up to three found files with "Use This", an open panel, the progress of a
// check and, in Simulation, the result of the last one. Built afresh by its screen whenever the model changes.
class LocalImageControls : public QWidget {
public:
    LocalImageControls(AppModel& model, bool simulation, QWidget* parent = nullptr);

    // "16.8 GB · on “Archive”", or the size and the folder with the home folder as "~".
    static std::string whereText(const std::filesystem::path& file);
};

} // namespace amb
