/*
 * Gives every Announcer an alert-role accessibility element through a factory installed once per
 * process, and turns each announcement into a name change that assistive technology is told of.
 */
#include "Ambrel/UI/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace amb {
namespace {

class AlertElement final : public QAccessibleWidget {
public:
    explicit AlertElement(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
};

QAccessibleInterface* alertFactory(const QString&, QObject* object)
{
    // Other objects get nullptr, which leaves them to Qt's other factories.
    if (auto* announcer = dynamic_cast<Announcer*>(object))
        return new AlertElement(announcer);
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(&alertFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
}

void Announcer::announce(const std::string& text)
{
    ++count_;
    setAccessibleName(QString::fromStdString(text));
    // Without this event the new name would go unannounced.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace amb
