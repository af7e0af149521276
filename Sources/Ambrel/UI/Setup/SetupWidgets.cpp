/*
 * Small Qt construction helpers used by the set-up views: text conversion, wrapping labels,
 * buttons, and box layouts with no margins plus plain widgets that hold them. The buttons, rows
 * and holders are created without a parent, and a column gets one only when an owner is passed.
 * The caller must place each result in a layout or widget so it is owned and deleted.
 */
#include "Ambrel/UI/Setup/SetupWidgets.h"

#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

namespace amb::SetupWidgets {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

QLabel* wrapped(const std::string& value, const QFont& font, const QColor& colour)
{
    QLabel* label = themeLabel(text(value), font, colour);
    label->setWordWrap(true);
    return label;
}

AxButton* button(bool primary, const std::string& title, AxButtonSize size, std::function<void()> action)
{
    auto* made = new AxButton(primary ? AxButton::Style::primary : AxButton::Style::secondary, text(title),
                              size);
    // At its own width, at the leading edge of a column.
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button itself is the connection's context, so the moved-in action is dropped together
    // with the button.
    QObject::connect(made, &QAbstractButton::clicked, made, [action = std::move(action)] { action(); });
    return made;
}

QVBoxLayout* column(int spacing, QWidget* owner)
{
    // Passing an owner installs the layout as that widget's layout.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* holder(QLayout* layout)
{
    auto* widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

} // namespace amb::SetupWidgets
