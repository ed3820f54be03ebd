#pragma once

#include <QObject>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace corvane {

// Turns Unix signals into a Qt signal on the main loop. The handler only writes the signal's
// number into a pipe (all a signal handler may safely do); a QSocketNotifier reads it on the
// main thread, where any work is allowed. One instance per process.
class UnixSignalNotifier final : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalNotifier(std::initializer_list<int> signals, QObject *parent = nullptr);
    ~UnixSignalNotifier() override;
    Q_DISABLE_COPY_MOVE(UnixSignalNotifier)

Q_SIGNALS:
    void received(int signal);

private:
    void drain();

    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace corvane
