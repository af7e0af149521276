#pragma once

#include "Ambrel/App/LaunchOptions.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace amb {

// The application's main window, dark and never smaller than 980 × 640, with the title that says whether the
// guest is simulated; its content is the root view. Closing it only hides it.
class MainWindow : public QWidget {
public:
    // `quit` runs for the Quit command (Ctrl+Q).
    MainWindow(bool simulation, std::optional<LaunchOptions::Size> size, std::function<void()> quit);

    // Takes `content` (the root view) as the window's whole area.
    void setContent(QWidget* content);
    // Brings the window forward; with `activate`, it also takes the keyboard.
    void present(bool activate);
};

} // namespace amb
