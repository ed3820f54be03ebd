/*
 * Compares pulled records with the events an index knows by id and lists what would join, stop or
 * merge, leaving the store itself unchanged.
 */
#include "core/MirrorMerge.h"

#include "core/EventIndex.h"

#include <QSet>

namespace corvane {

MergePlan planMerge(std::span<const MirrorEvent> records, const EventIndex &index,
                    std::optional<Instant> knownReset) {
    MergePlan plan;
    QSet<QUuid> seen;
    seen.reserve(static_cast<qsizetype>(records.size()));
    for (const auto &remote : records) {
        if (remote.id.isNull() || seen.contains(remote.id))
            continue;
        seen.insert(remote.id);
        if (!remote.mergedInto.isNull()) {
            if (LicenseEvent *local = index.find(remote.id))
                plan.merged.emplace_back(local, remote.mergedInto);
            continue;
        }
        if (LicenseEvent *local = index.find(remote.id)) {
            // A stop only moves later: a local 100 yields to a remote 120, but not to 90.
            if (remote.stop && (local->isOpen() || *local->stop() < *remote.stop))
                plan.stopped.emplace_back(local, *remote.stop);
            continue;
        }
        if (knownReset && remote.start < *knownReset)
            continue;
        // The plan points into `records`, which has to outlive it.
        plan.added.push_back(&remote);
    }
    return plan;
}

} // namespace corvane
