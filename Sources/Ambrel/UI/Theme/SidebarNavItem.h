#pragma once

#include <QAbstractButton>
#include <QKeySequence>

#include <functional>
#include <optional>

namespace amb {

// One row of the main window's sidebar: symbol, title and, at its end, an accent badge or a quiet count.
// Ctrl with `shortcut` triggers it like a click.
class SidebarNavItem : public QAbstractButton {
public:
    struct Fields {
        QString title{};
        QString systemImage{};
        bool selected = false;
        std::optional<int> count{};
        std::optional<int> badge{};
        std::optional<Qt::Key> shortcut{};
    };

    SidebarNavItem(Fields fields, std::function<void()> action, QWidget* parent = nullptr);

    // What accessibility reads beside the title: the badge form when a badge is given (even 0), else the count.
    static QString accessibleValue(std::optional<int> badge, std::optional<int> count);

    void setSelected(bool selected);
    void setNumbers(std::optional<int> count, std::optional<int> badge);
    const Fields& fields() const { return fields_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fields fields_;
};

} // namespace amb
