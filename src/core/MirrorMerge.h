#pragma once

#include "core/MirrorRecords.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvane {

class EventIndex;
class LicenseEvent;

// What records of the shared history change in a store: unknown records join, unless they
// started before the last reset (removed everywhere); a known record's later stop replaces
// an earlier one; nothing else of a known record changes. A record merged into another run
// of its copy leaves the store (the id of that run with it); an unknown one never joins. A
// record named twice in one batch counts once, as it was first named.
struct MergePlan {
    std::vector<const MirrorEvent *> added;
    std::vector<std::pair<LicenseEvent *, Instant>> stopped;
    std::vector<std::pair<LicenseEvent *, QUuid>> merged;

    bool empty() const { return added.empty() && stopped.empty() && merged.empty(); }
};

// The index must index ids.
MergePlan planMerge(std::span<const MirrorEvent> records, const EventIndex &index,
                    std::optional<Instant> knownReset);

} // namespace corvane
