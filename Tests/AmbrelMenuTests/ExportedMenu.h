#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace amb::test {

// A menu as the application exports it over D-Bus for a global menu: one item with its children.
struct ExportedMenu {
    // As the desktop shows it, mnemonic marks taken out.
    QString label;
    bool enabled = true;
    // "separator" for a separator, empty for an ordinary item.
    QString type;
    // -1 without a check mark, 0 unchecked, 1 checked.
    int toggleState = -1;
    std::vector<ExportedMenu> children;

    // The labels of the children, in order.
    QStringList labels() const;
    const ExportedMenu* child(const QString& label) const;

    // Reads the whole layout at `service` and `path` over `connection`, running the event loop meanwhile (the
    // application answers from this thread); nothing when the call fails or takes more than ten seconds.
    static std::optional<ExportedMenu> read(const QDBusConnection& connection, const QString& service,
                                            const QString& path);
};

} // namespace amb::test
