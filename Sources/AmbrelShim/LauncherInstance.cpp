/*
 * Keeps one process per launcher over a local socket that only this user can reach. Under a lock
 * file beside the socket, handOver either writes a one-byte kind and a string list to a process
 * that answers, or becomes the server itself. acceptConnections then reads each such message and
 * turns it into the reopen or the documents signal.
 */
#include "AmbrelShim/LauncherInstance.h"

#include "AmbCore/Support/Folders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QUrl>

namespace amb {
namespace {

constexpr int handOverTimeoutMs = 2000;
// A message bigger than this is not from one of our launchers.
constexpr qint64 maxMessageBytes = 8 << 20;

enum class Kind : quint8 { documents = 0, reopen = 1 };

QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

LauncherInstance::LauncherInstance(std::filesystem::path socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket))
{
}

std::filesystem::path LauncherInstance::socketPath(const std::filesystem::path& launcher)
{
    // Takes the first 24 hex digits of the SHA-256 of the launcher path, so each path maps to one
    // fixed-length socket name in the temporary folder.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(launcher.string()),
                                                     QCryptographicHash::Sha256).toHex().left(24);
    return Folders::temporary() / ("ambrel-shim-" + hash.toStdString() + ".sock");
}

QStringList LauncherInstance::documentPaths(const QStringList& arguments, const QString& workingFolder)
{
    static const QRegularExpression urlScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QStringList paths;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (urlScheme.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (url.isLocalFile())
                paths << url.toLocalFile();
            continue;
        }
        paths << (QDir::isAbsolutePath(argument) ? argument : base.filePath(argument));
    }
    return paths;
}

bool LauncherInstance::handOver(const QStringList& documents)
{
    // One start at a time decides who listens, so two quick starts never both become the first.
    QLockFile lock(qpath(socket_) + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // The lock is released when `lock` is destroyed on return, so both the connect and the listen
    // below happen while it is held.
    lock.lock();

    QLocalSocket peer;
    peer.connectToServer(qpath(socket_));
    if (peer.waitForConnected(handOverTimeoutMs)) {
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << static_cast<quint8>(documents.isEmpty() ? Kind::reopen : Kind::documents) << documents;
        peer.write(message);
        while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(handOverTimeoutMs)) {
        }
        peer.disconnectFromServer();
        return true;
    }

    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears a leftover socket file before listening, since no process answered on it.
    QLocalServer::removeServer(qpath(socket_));
    if (!server_->listen(qpath(socket_))) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &LauncherInstance::acceptConnections);
    return false;
}

void LauncherInstance::acceptConnections()
{
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
            // A connection with more than 8 << 20 bytes (8 MiB) waiting is cut rather than parsed.
            if (connection->bytesAvailable() > maxMessageBytes) {
                connection->abort();
                return;
            }
            QDataStream in(connection);
            // An incomplete message rolls back, so a later readyRead parses it again from its
            // start.
            in.startTransaction();
            quint8 kind = 0;
            QStringList documents;
            in >> kind >> documents;
            if (!in.commitTransaction())
                return;
            // Any kind byte other than reopen counts as documents, and an empty list then emits
            // nothing.
            if (static_cast<Kind>(kind) == Kind::reopen)
                emit reopenRequested();
            else if (!documents.isEmpty())
                emit documentsArrived(documents);
        });
    }
}

} // namespace amb
