#pragma once

#include <QWidget>

#include <functional>
#include <string>

namespace amb {

class AxButton;

// One open kept app in the tray's popover: its icon, its name and a button that brings it forward.
class OpenAppRow : public QWidget {
public:
    OpenAppRow(const std::string& name, const std::string& iconPath, std::function<void()> show,
               QWidget* parent = nullptr);

    AxButton* showButton() const { return show_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AxButton* show_;
};

} // namespace amb
