#include "core/HeardRuns.h"

#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "core/StoreMirror.h"

#include <QUuid>
#include <algorithm>
#include <memory>
#include <vector>

namespace corvane {

namespace {

std::vector<QUuid> heardBy(const LicenseBrowser &browser) {
    std::vector<QUuid> ids;
    ids.reserve(static_cast<std::size_t>(browser.openSessions().size()));
    for (const auto &event : browser.openSessions())
        ids.push_back(event->id());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

void shareHeardRuns(LicenseBrowser &browser, StoreMirror &mirror) {
    // The list last given to the mirror: a save that changed no session renews nothing.
    auto last = std::make_shared<std::vector<QUuid>>();
    mirror.setHeardRuns([&browser, last] {
        *last = heardBy(browser);
        return *last;
    });
    // Sessions open and close with the list of copies (an adopted run changes nothing in the
    // store), with the saves of runs held until the history was learnt, and move to the
    // survivor of a merge once the store has taken it in.
    const auto check = [&browser, &mirror, last] {
        if (heardBy(browser) != *last)
            mirror.heardRunsChanged();
    };
    QObject::connect(&browser, &LicenseBrowser::licensesChanged, &mirror, check,
                     Qt::QueuedConnection);
    auto &store = browser.modelContainer();
    QObject::connect(&store, &ModelContainer::changesSaved, &mirror, check, Qt::QueuedConnection);
    QObject::connect(&store, &ModelContainer::runsMerged, &mirror, check, Qt::QueuedConnection);
}

} // namespace corvane
