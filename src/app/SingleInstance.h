#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QDeadlineTimer;
class QThread;

namespace corvane {

// One monitor per store file, so no copy is recorded twice. The first start holds a lock
// beside the store and listens for later starts; a later start asks the running monitor for
// a new window and ends without touching the store.
//
// The listening runs on a thread of its own, so a later start is answered at once even while
// the first is still busy starting (opening a large store): the request waits on the main
// thread until the monitor delivers it.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Primary,    // this process holds the lock: it may open the store
        HandedOver, // the running monitor acknowledged a request for a new window
        Blocked,    // another process holds the lock and did not acknowledge
        Failed,     // the lock could not be taken or checked; errorString() says why
    };

    explicit SingleInstance(QString storePath, QObject *parent = nullptr);
    ~SingleInstance() override;
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // Creates the store's folder (private) and takes the lock without waiting; a lock left
    // by a process that has ended is taken over. When a live process holds it, asks that one
    // for a new window and waits at most handoverTimeout for the acknowledgement: that is
    // a wait, so only a start that has no window yet may make it.
    Outcome claim(std::chrono::milliseconds handoverTimeout = std::chrono::seconds(2));

    // From now on each request for a new window is delivered as newWindowRequested(); those
    // that came earlier (acknowledged while the monitor was starting) are delivered now.
    void deliverRequests();

    const QString &storePath() const { return m_storePath; }
    QString lockPath() const;
    // The local socket a primary listens on, in a folder only this user can enter; named
    // after the store's canonical path. Empty when no private folder could be found.
    const QString &serverName() const { return m_serverName; }
    // Why claim() did not make this process the primary, or why it cannot be reached.
    const QString &errorString() const { return m_error; }

Q_SIGNALS:
    // A later start for the same store asked for a window (only on the primary, once
    // requests are delivered).
    void newWindowRequested();

private:
    bool tryLock();
    void listen();
    bool requestNewWindow(const QDeadlineTimer &deadline) const;
    void requestArrived();

    QString m_storePath;
    QLockFile m_lock;
    QString m_serverName;
    QString m_error;
    std::unique_ptr<QThread> m_listening; // answers later starts; its listener ends with it
    int m_pendingRequests = 0;
    bool m_delivering = false;
};

} // namespace corvane
