#include "Ambrel/UI/Theme/OneElement.h"

#include <QAccessibleWidget>

namespace amb {
namespace {

class ElementAccessible final : public QAccessibleWidget {
public:
    explicit ElementAccessible(OneElement* element) : QAccessibleWidget(element, element->role()) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// Qt owns what a factory returns. The class has no meta-object of its own, so it is told apart by type.
QAccessibleInterface* elementFactory(const QString&, QObject* object)
{
    if (auto* element = dynamic_cast<OneElement*>(object))
        return new ElementAccessible(element);
    return nullptr;
}

} // namespace

OneElement::OneElement(QAccessible::Role role, const QString& name, QWidget* parent)
    : QWidget(parent), role_(role)
{
    static const bool installed = (QAccessible::installFactory(&elementFactory), true);
    (void)installed;
    setAccessibleName(name);
}

} // namespace amb
