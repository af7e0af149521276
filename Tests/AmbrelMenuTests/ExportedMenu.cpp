/*
 * Reads a menu's exported dbusmenu layout into a tree of ExportedMenu values for tests to check.
 * read sends one GetLayout call for the whole tree and waits for the reply while the event loop
 * runs. It then hands the layout structure to readItem, which recurses into each child variant and
 * strips underscore mnemonic marks from labels. labels and child then look only at direct
 * children.
 */
#include "ExportedMenu.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>
#include <QVariantMap>

namespace amb::test {

namespace {

// The label as a global menu shows it: an underscore marks the next character as the mnemonic.
QString displayed(const QString& label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        // A marking underscore is skipped and the character after it is kept literally: "_File"
        // gives "File", "a__b" gives "a_b", and a trailing underscore in "x_" stays.
        if (label[i] == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        shown += label[i];
    }
    return shown;
}

ExportedMenu readItem(const QDBusArgument& argument)
{
    ExportedMenu item;
    int id = 0;
    QVariantMap properties;
    // The item structure is read in wire order: id, property map, array of child variants; the id
    // is dropped.
    argument.beginStructure();
    argument >> id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.push_back(readItem(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    item.label = displayed(properties.value(QStringLiteral("label")).toString());
    // An absent property keeps the header's defaults: enabled true, toggle-state -1.
    item.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    item.type = properties.value(QStringLiteral("type")).toString();
    item.toggleState = properties.value(QStringLiteral("toggle-state"), -1).toInt();
    return item;
}

} // namespace

QStringList ExportedMenu::labels() const
{
    QStringList result;
    for (const auto& child : children)
        result << child.label;
    return result;
}

const ExportedMenu* ExportedMenu::child(const QString& label) const
{
    for (const auto& each : children)
        if (each.label == label)
            return &each;
    return nullptr;
}

std::optional<ExportedMenu> ExportedMenu::read(const QDBusConnection& connection, const QString& service,
                                               const QString& path)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for every level, and an empty list asks for every
    // property.
    call << 0 << -1 << QStringList();
    const QDBusPendingCall pending = connection.asyncCall(call, 10000);
    // Waits one second longer than the call's own 10-second timeout, so that timeout ends it first
    // with an error reply.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 11000))
        return std::nullopt;
    const QDBusMessage reply = pending.reply();
    // A good reply carries a revision and the layout, so the layout is argument 1.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return readItem(qvariant_cast<QDBusArgument>(reply.arguments()[1]));
}

} // namespace amb::test
