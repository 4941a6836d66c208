#include "ZoInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <unistd.h>

namespace zo {

namespace {

constexpr char Request[] = "activate\n";

// Per user, so that two users' instances never meet.
QString BaseName(const QString& key) {
    return QStringLiteral("vorlin-%1-%2").arg(::getuid()).arg(key);
}

bool AskToActivate(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(Request);
    socket.flush();
    socket.waitForBytesWritten(1000);
    // Wait until the running instance has read the request and hung up.
    socket.waitForDisconnected(1000);
    return true;
}

} // namespace

TSingleInstance::TSingleInstance() = default;
TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Claim(const QString& key) {
    const QString name = BaseName(key);
    Lock = std::make_unique<QLockFile>(QDir::temp().filePath(name + ".lock"));
    // Held for as long as the instance runs: never stale by age, only when its process died.
    Lock->setStaleLockTime(0);
    if (!Lock->tryLock(0)) {
        // The holder may still be starting: give its server a moment to listen.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (AskToActivate(name)) return false;
            QThread::msleep(100);
        }
        return false;
    }
    QLocalServer::removeServer(name); // a socket left by an instance that died
    Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = Server->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains('\n')) {
                    client->disconnectFromServer();
                    emit Activated();
                }
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    Server->listen(name);
    return true;
}

QString FileInstanceKey(const QString& path) {
    const QFileInfo file(path);
    QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString dir = QFileInfo(file.absolutePath()).canonicalFilePath();
        canonical = (dir.isEmpty() ? file.absolutePath() : dir) + u'/' + file.fileName();
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace zo
