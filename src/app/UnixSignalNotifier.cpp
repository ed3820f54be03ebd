#include "app/UnixSignalNotifier.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {
namespace {

int g_writeEnd = -1; // written only before the handlers are installed

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: the signals already queued lead to the same action.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> signals, QObject *parent)
    : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = fds[0];
    g_writeEnd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
        ::sigaction(signal, &action, nullptr);
}

// The handlers and the pipe stay: a signal that comes this late finds the process already on
// its way out through the orderly path, and writing into a pipe that is still open (if full,
// the byte is dropped) can neither block nor raise SIGPIPE.
UnixSignalNotifier::~UnixSignalNotifier() = default;

void UnixSignalNotifier::drain() {
    unsigned char numbers[64];
    ssize_t n;
    while ((n = ::read(m_readEnd, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(numbers[i]);
}

} // namespace corvane
