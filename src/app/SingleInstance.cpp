#include "app/SingleInstance.h"

#include "core/PrivateFolder.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// One line each way: the request, then the running monitor's acknowledgement.
constexpr QByteArrayView kRequest = "new-window\n";
constexpr QByteArrayView kAcknowledgement = "ok\n";
constexpr qint64 kLongestLine = 64;

// A folder that exists, is no symbolic link, belongs to this user and is closed to others:
// nobody else can put a socket under our name there, or reach ours.
bool isPrivateFolder(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The user's runtime folder, else a private folder of ours in the temporary folder. A name
// there that someone else made (or a link) is refused rather than used.
QString runtimeFolder() {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir(QDir::tempPath())
                            .filePath(QStringLiteral("CorvaneLicenseMonitor-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

// The store's path with every link resolved, so that two spellings of one file meet on one
// socket. The file itself may not exist yet; its folder does.
QString canonicalStorePath(const QString &storePath) {
    const QFileInfo store(storePath);
    const QString folder = QFileInfo(store.absolutePath()).canonicalFilePath();
    return QDir(folder.isEmpty() ? store.absolutePath() : folder).filePath(store.fileName());
}

QString serverNameFor(const QString &storePath) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray hash =
        QCryptographicHash::hash(canonicalStorePath(storePath).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QDir(folder).filePath(QStringLiteral("CorvaneLicenseMonitor-") +
                                 QString::fromLatin1(hash));
}

int remainingMs(const QDeadlineTimer &deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 60'000));
}

// Answers later starts on the thread it is moved to: each request for a new window is
// acknowledged at once and passed on to `onRequest` (called on that thread).
class RequestListener final : public QObject {
public:
    explicit RequestListener(std::function<void()> onRequest)
        : m_server(new QLocalServer(this))
        , m_onRequest(std::move(onRequest)) {
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &RequestListener::acceptRequests);
    }

    bool listen(const QString &serverName, QString *error) {
        // A socket left by a holder that ended; removed only now that the lock is ours, so a
        // running monitor's socket is never taken away.
        QLocalServer::removeServer(serverName);
        if (m_server->listen(serverName))
            return true;
        *error = m_server->errorString();
        return false;
    }

private:
    void acceptRequests() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    }

    void answer(QLocalSocket *socket) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kLongestLine)
                socket->abort();
            return;
        }
        if (socket->readLine(kLongestLine + 1) == kRequest) {
            m_onRequest();
            socket->write(kAcknowledgement.data(), kAcknowledgement.size());
        }
        // Closes once the acknowledgement is written, without waiting here.
        socket->disconnectFromServer();
    }

    QLocalServer *m_server;
    std::function<void()> m_onRequest;
};

} // namespace

SingleInstance::SingleInstance(QString storePath, QObject *parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
    , m_lock(m_storePath + QStringLiteral(".lock")) {
    // Only a holder that has ended loses the lock, however long a live one has held it.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_listening) {
        // The listener closes its socket as its thread ends.
        m_listening->quit();
        m_listening->wait();
    }
}

QString SingleInstance::lockPath() const {
    return m_storePath + QStringLiteral(".lock");
}

SingleInstance::Outcome SingleInstance::claim(std::chrono::milliseconds handoverTimeout) {
    m_error.clear();
    if (!makePrivateFolder(QFileInfo(m_storePath).absolutePath(), &m_error))
        return Outcome::Failed;
    m_serverName = serverNameFor(m_storePath);

    if (tryLock()) {
        listen();
        return Outcome::Primary;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        m_error = QStringLiteral("cannot lock %1").arg(lockPath());
        return Outcome::Failed;
    }
    if (!m_serverName.isEmpty() && requestNewWindow(QDeadlineTimer(handoverTimeout)))
        return Outcome::HandedOver;
    // The holder may have ended while we asked.
    if (tryLock()) {
        listen();
        return Outcome::Primary;
    }
    m_error = QStringLiteral("A monitor already runs for the store %1 and did not answer")
                  .arg(QDir::toNativeSeparators(m_storePath));
    return Outcome::Blocked;
}

bool SingleInstance::tryLock() {
    // The lock file is its owner's alone, like the store beside it, whatever the umask:
    // QLockFile creates it for everyone the umask lets through. The lock is claimed at start,
    // before any thread of ours makes files, so the narrower umask reaches no other file.
    const mode_t previous = ::umask(077);
    // Never waits. QLockFile takes over the lock of a process that no longer runs.
    const bool locked = m_lock.tryLock(0);
    ::umask(previous);
    return locked;
}

void SingleInstance::listen() {
    if (m_serverName.isEmpty()) {
        m_error = QStringLiteral("no private folder for the new-window socket");
        return;
    }
    auto listener = std::make_unique<RequestListener>([this] {
        // On the listener's thread: the request waits for the main thread, however busy.
        QMetaObject::invokeMethod(
            this, [this] { requestArrived(); }, Qt::QueuedConnection);
    });
    if (!listener->listen(m_serverName, &m_error))
        return;
    m_listening = std::make_unique<QThread>();
    m_listening->setObjectName(QStringLiteral("new-window requests"));
    listener->moveToThread(m_listening.get());
    connect(m_listening.get(), &QThread::finished, listener.get(), &QObject::deleteLater);
    listener.release();
    m_listening->start();
}

void SingleInstance::requestArrived() {
    if (m_delivering)
        Q_EMIT newWindowRequested();
    else
        ++m_pendingRequests;
}

void SingleInstance::deliverRequests() {
    m_delivering = true;
    for (; m_pendingRequests > 0; --m_pendingRequests)
        Q_EMIT newWindowRequested();
}

bool SingleInstance::requestNewWindow(const QDeadlineTimer &deadline) const {
    // The holder listens right after taking the lock; until then there is no server, so
    // connecting is tried again until the deadline.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(remainingMs(deadline))) {
            socket.write(kRequest.data(), kRequest.size());
            if (!socket.waitForBytesWritten(remainingMs(deadline)))
                return false;
            while (!socket.canReadLine()) {
                if (socket.bytesAvailable() > kLongestLine ||
                    !socket.waitForReadyRead(remainingMs(deadline)))
                    return false;
            }
            return socket.readLine(kLongestLine + 1) == kAcknowledgement;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(50, remainingMs(deadline))));
    }
}

} // namespace corvane
