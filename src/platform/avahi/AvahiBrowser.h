#pragma once

#include "platform/ServiceBrowser.h"

#include <QString>
#include <memory>

namespace corvane {

// The production ServiceBrowser: browses one service type through the system's avahi-daemon,
// in the default domain, on every interface and protocol. The Avahi client runs on Avahi's own
// thread, so no call to the daemon ever blocks the caller; all callbacks come on the calling
// thread's Qt event loop. cancel() and destruction return at once, whatever the daemon does.
//
// States: Setup while connecting, Ready once the Avahi browser runs, Failed with a readable text
// when the browser fails or the daemon cannot be reached, Cancelled on cancel(). When the
// daemon goes away (a restart, a package upgrade) or stops answering (it hangs, or is stopped)
// it reports Failed within a few seconds, keeps quiet about results, and once the daemon is
// back browses again by itself: Ready, then the complete result set.
//
// A copy that vanishes without a goodbye (power lost, asleep, off the network) leaves the
// result set once its SRV record expired and it no longer answers: under three minutes with the
// usual 120-second TTL, rather than when the daemon drops its PTR record (up to 75 minutes).
// It leaves with a departure that says when it was last confirmed, which ends its run.
// Heard again, it comes back as a new result. See PresenceWatch.
std::unique_ptr<ServiceBrowser> makeAvahiServiceBrowser(const QString &type);

// During a burst of NEW/REMOVE events, at most one result set goes out per this many
// milliseconds (a lone change goes out at once).
inline constexpr int kAvahiBatchWindowMs = 8;
// How long a new browser waits for the daemon's first complete listing before it delivers
// what it has anyway.
inline constexpr int kAvahiFirstListingTimeoutMs = 5000;

} // namespace corvane
