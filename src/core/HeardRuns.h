#pragma once

namespace corvane {

class LicenseBrowser;
class StoreMirror;

// The shared history learns which runs this monitor hears (the browser's open sessions) with
// every renewal of its lease, and soon after the list changes, so that a run another monitor
// stops hearing stays open while this one still hears it.
void shareHeardRuns(LicenseBrowser &browser, StoreMirror &mirror);

} // namespace corvane
