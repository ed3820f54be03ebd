#include "platform/AvahiLink.h"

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

void AvahiLink::beginWait() {
    // A clock reading of 0 would mean "not waiting"; steady_clock never reads 0 in practice.
    m_waitSince = Clock::now().time_since_epoch().count();
}

bool AvahiLink::endWait() {
    const auto now = Clock::now();
    const auto ticks = m_waitSince.exchange(0);
    const auto since = Clock::time_point(Clock::duration(ticks));
    return m_stalledSince.load() == ticks || now - since > std::chrono::milliseconds(kAvahiStallMs);
}

std::optional<AvahiLink::Clock::time_point> AvahiLink::waitingSince() const {
    const auto since = m_waitSince.load();
    if (since == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(since));
}

void AvahiLink::markStalled(Clock::time_point since) {
    m_stalledSince = since.time_since_epoch().count();
}

} // namespace corvane
