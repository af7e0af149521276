#pragma once

#include <QWidget>

#include <string>

namespace amb {

// The main window's voice for assistive technology: one element of the alert role whose name is the latest
// announcement; each announcement renames it and says so. It draws nothing and takes no click.
class Announcer : public QWidget {
public:
    explicit Announcer(QWidget* parent);

    void announce(const std::string& text);
    // How many announcements were made.
    int count() const { return count_; }

private:
    int count_ = 0;
};

} // namespace amb
