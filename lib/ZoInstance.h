// One running instance per key (a notes file): a second start hands over to the first.
#pragma once

#include <memory>
#include <QObject>
#include <QString>

class QLocalServer;
class QLockFile;

namespace zo {

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    TSingleInstance();
    ~TSingleInstance() override;

    // Claims `key` for this process. False when a live process holds it; that one has then
    // been asked to come to the front. A lock left by a process that died is taken over.
    bool Claim(const QString& key);

signals:
    // Another start on the same key asked this instance to come to the front.
    void Activated();

private:
    std::unique_ptr<QLockFile> Lock;
    QLocalServer* Server = nullptr;
};

// A key naming a file by its canonical path (symbolic links and ".." resolved, also when the
// file does not exist yet), so that every way of naming one file gives the same key.
QString FileInstanceKey(const QString& path);

} // namespace zo
