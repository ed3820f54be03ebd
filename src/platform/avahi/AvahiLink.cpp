#include "platform/avahi/AvahiLink.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace corvane {

std::shared_ptr<AvahiLink> AvahiLink::create(QObject *receiver, Handler handler) {
    return std::shared_ptr<AvahiLink>(new AvahiLink(receiver, std::move(handler)));
}

AvahiLink::AvahiLink(QObject *receiver, Handler handler)
    : m_receiver(receiver)
    , m_handler(std::move(handler)) {}

AvahiLink::~AvahiLink() = default;

void AvahiLink::send(AvahiReport report) {
    const std::lock_guard lock(m_mutex);
    if (m_closed || !m_receiver)
        return;
    // Posting only appends to the receiver thread's queue; close() cannot run meanwhile, so
    // the receiver is alive here.
    QMetaObject::invokeMethod(
        m_receiver.data(),
        [self = shared_from_this(), report = std::move(report)] { self->deliver(report); },
        Qt::QueuedConnection);
}

void AvahiLink::deliver(const AvahiReport &report) {
    // The receiver's thread, like close(): its own flag, without waiting for the sender's lock.
    if (!m_open)
        return; // queued before close(): the receiver no longer wants it
    // A handler may close the link; keep the handler alive until it returns.
    const Handler handler = m_handler;
    if (handler)
        handler(report);
}

void AvahiLink::close() {
    m_open = false;
    m_handler = {};
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    m_receiver.clear();
}

bool AvahiLink::isClosed() const {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

namespace {
// The flags of a wait, below its starting ticks.
constexpr AvahiLink::Clock::rep kReportStall = 1; // the Avahi thread asked for the report
constexpr AvahiLink::Clock::rep kGivenUp = 2;     // the main thread gave up on the wait
constexpr int kFlagBits = 2;
} // namespace

void AvahiLink::beginWait(bool reportStall) {
    // A clock reading of 0 would mean "not waiting"; steady_clock never reads 0 in practice.
    const Clock::rep ticks = Clock::now().time_since_epoch().count();
    m_wait = ticks << kFlagBits | (reportStall ? kReportStall : 0);
}

AvahiLink::WaitEnd AvahiLink::endWait() {
    const Clock::rep word = m_wait.exchange(0);
    // Read after the wait ended: a wait the main thread saw last too long lasts too long here.
    const auto now = Clock::now();
    const auto since = Clock::time_point(Clock::duration(word >> kFlagBits));
    const bool givenUp = (word & kGivenUp) != 0;
    return {givenUp || now - since > std::chrono::milliseconds(kAvahiStallMs),
            givenUp && (word & kReportStall) != 0};
}

std::optional<AvahiLink::Clock::time_point> AvahiLink::waitingSince() const {
    const Clock::rep word = m_wait.load();
    if (word == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(word >> kFlagBits));
}

bool AvahiLink::markStalled(Clock::time_point since) {
    Clock::rep word = m_wait.load();
    while (word != 0 && (word >> kFlagBits) == since.time_since_epoch().count() &&
           (word & kGivenUp) == 0) {
        if (m_wait.compare_exchange_weak(word, word | kGivenUp))
            return (word & kReportStall) != 0;
    }
    return false;
}

} // namespace corvane
