#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace amb {

// The main window's one place for failures: the error in plain words (the raw text in its tooltip), "Copy
// details" for support, and a close button that is the window's Escape while no sheet or dialog is up.
class ErrorBanner : public QWidget {
public:
    // `inserted`: the outside texts filled into `message`, which never choose its wording.
    ErrorBanner(std::string message, std::vector<std::string> inserted, std::function<void()> dismiss,
                QWidget* parent = nullptr);

    // A new error replaces the text in place.
    void setMessage(std::string message, std::vector<std::string> inserted);
    const std::string& message() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copyDetails() const;
    void escape();

    std::string message_;
    std::function<void()> dismiss_;
    QLabel* summary_;
};

} // namespace amb
