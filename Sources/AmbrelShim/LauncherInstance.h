#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <filesystem>
#include <memory>

namespace amb {

// One running process per launcher: the first start listens on a local socket of its own, and a later start
// of the same launcher hands its documents (or, without any, a reopen) to it and ends. Main thread only.
class LauncherInstance : public QObject {
    Q_OBJECT
public:
    // `socket`: a path in the user's private temporary folder, one per launcher (see socketPath).
    explicit LauncherInstance(std::filesystem::path socket, QObject* parent = nullptr);

    // True when another start of this launcher took the documents: this process should end. False when this
    // process is now the one that listens (or could not listen and runs on its own).
    bool handOver(const QStringList& documents);

    // The socket of the launcher whose bundle (or, outside a bundle, whose program) is `launcher`.
    static std::filesystem::path socketPath(const std::filesystem::path& launcher);

    // Documents as given on the command line: paths made absolute against `workingFolder`, file URLs turned
    // into paths, other URLs skipped.
    static QStringList documentPaths(const QStringList& arguments, const QString& workingFolder);

signals:
    void documentsArrived(const QStringList& paths);
    void reopenRequested();

private:
    void acceptConnections();

    std::filesystem::path socket_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace amb
