// The rules that decide what records of the shared history change in a store, as a table.
#include "core/EventIndex.h"
#include "core/MirrorMerge.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Two local events: `open` (started at 100) and `closed` (100 to 200).
enum class Id { Open, Closed, New, Null };

// A shared record in short form. The test swaps the symbolic ids for real ones, which are created
// anew in each run and so can't be written in the table.
struct Record {
    Id id;
    Instant start;
    std::optional<Instant> stop;
    // When absent, the record gets a null id here, meaning that it was not merged into another.
    std::optional<Id> mergedInto = std::nullopt;
};

struct MergeCase {
    const char *label;
    std::vector<Record> records;
    // Left empty when no reset is known; otherwise unknown records that started before this
    // instant are refused.
    std::optional<Instant> knownReset;
    // What joins (its start and stop), and which local event takes which stop.
    std::vector<std::pair<Instant, std::optional<Instant>>> added;
    // Lists just the events whose stop changes, with the new stop; an event missing here must keep
    // its own.
    std::vector<std::pair<Id, Instant>> stopped;
    // Which local event leaves, merged into which.
    std::vector<std::pair<Id, Id>> merged = {};
};

class MirrorMergeRules : public ::testing::TestWithParam<MergeCase> {};

// Builds two local events and the records of the case, asks planMerge for a plan, and translates
// the pointers and ids in it back into the table's terms. The lists are compared in order, so a
// case also fixes the sequence of the entries.
TEST_P(MirrorMergeRules, DecideWhatJoinsAndWhichStopsChange) {
    const MergeCase &c = GetParam();
    // Both events share serial number, model, user and start, so a record can be matched to the
    // right one only by its id.
    const auto open = std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                     QStringLiteral("u"), 100);
    const auto closed = std::make_shared<LicenseEvent>(QStringLiteral("1"), QStringLiteral("m"),
                                                       QStringLiteral("u"), 100, 200);
    EventIndex index({open, closed});
    index.indexIds();
    // Created once per case, so two records marked New carry the same id and count as one record
    // named twice.
    const QUuid fresh = QUuid::createUuid();
    std::vector<MirrorEvent> records;
    const auto idOf = [&](Id id) {
        return id == Id::Open     ? open->id()
               : id == Id::Closed ? closed->id()
               : id == Id::New    ? fresh
                                  : QUuid();
    };
    for (const Record &r : c.records)
        records.push_back({idOf(r.id), QStringLiteral("1"), QStringLiteral("m"),
                           QStringLiteral("u"), r.start, r.stop,
                           r.mergedInto ? idOf(*r.mergedInto) : QUuid()});

    const MergePlan plan = planMerge(records, index, c.knownReset);

    std::vector<std::pair<Instant, std::optional<Instant>>> added;
    for (const MirrorEvent *record : plan.added)
        added.emplace_back(record->start, record->stop);
    EXPECT_EQ(added, c.added);
    std::vector<std::pair<Id, Instant>> stopped;
    // Plans name local events by pointer. There are just two, so whatever is not the open one is
    // reported as Closed.
    for (const auto &[local, stop] : plan.stopped)
        stopped.emplace_back(local == open.get() ? Id::Open : Id::Closed, stop);
    EXPECT_EQ(stopped, c.stopped);
    std::vector<std::pair<Id, Id>> merged;
    // The survivor comes as an id rather than a pointer, because it may be an event this store
    // doesn't hold; such an id is reported as New.
    for (const auto &[local, survivor] : plan.merged)
        merged.emplace_back(local == open.get() ? Id::Open : Id::Closed,
                            survivor == closed->id() ? Id::Closed
                            : survivor == open->id() ? Id::Open
                                                     : Id::New);
    EXPECT_EQ(merged, c.merged);
    // A plan counts as empty only if nothing joins, stops or leaves, so a merge alone must make it
    // non-empty.
    EXPECT_EQ(plan.empty(), c.added.empty() && c.stopped.empty() && c.merged.empty());
    // Planning changes nothing.
    EXPECT_TRUE(open->isOpen());
    // The plan merely describes the changes, so both events must still be as they were built, even
    // in cases that plan a new stop or a merge for them.
    EXPECT_EQ(closed->stop(), 200.0);
}

// The reset is compared with the start, and the boundary itself is allowed: with a reset at 10, a
// record from 9 is refused and one from 10 joins. This applies to unknown records alone, so the
// open event, started at 100, still takes its stop of 300 under a reset at 150. For a record named
// twice the first one wins, even against a later stop: of 300 and 400 the plan keeps 300. A merge
// outranks a stop, so a record that carries both yields only the merge.
INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorMergeRules,
    ::testing::Values(
        MergeCase{"AnUnknownRecordJoins", {{Id::New, 50, 60}}, {}, {{50, 60}}, {}},
        MergeCase{"AnUnknownOpenRecordJoinsOpen", {{Id::New, 50, {}}}, {}, {{50, {}}}, {}},
        MergeCase{"AStopClosesAnOpenEvent", {{Id::Open, 100, 300}}, {}, {}, {{Id::Open, 300}}},
        MergeCase{"ALaterStopReplacesAnEarlierOne",
                  {{Id::Closed, 100, 250}},
                  {},
                  {},
                  {{Id::Closed, 250}}},
        MergeCase{"AnEarlierStopChangesNothing", {{Id::Closed, 100, 150}}, {}, {}, {}},
        MergeCase{"TheSameStopChangesNothing", {{Id::Closed, 100, 200}}, {}, {}, {}},
        MergeCase{
            "AnOpenRecordNeverReopens", {{Id::Closed, 100, {}}, {Id::Open, 100, {}}}, {}, {}, {}},
        MergeCase{
            "OnlyTheStopOfAKnownRecordCounts", {{Id::Open, 5, 300}}, {}, {}, {{Id::Open, 300}}},
        MergeCase{"WhatStartedBeforeTheLastResetIsRefused", {{Id::New, 9, 20}}, 10.0, {}, {}},
        MergeCase{"WhatStartedAtTheLastResetJoins", {{Id::New, 10, 20}}, 10.0, {{10, 20}}, {}},
        MergeCase{"AKnownRecordIsNotRefusedByTheReset",
                  {{Id::Open, 100, 300}},
                  150.0,
                  {},
                  {{Id::Open, 300}}},
        MergeCase{"ARecordWithoutIdIsIgnored", {{Id::Null, 50, 60}}, {}, {}, {}},
        MergeCase{
            "ARecordNamedTwiceCountsAsFirstNamed",
            {{Id::New, 50, 60}, {Id::New, 50, 70}, {Id::Open, 100, 300}, {Id::Open, 100, 400}},
            {},
            {{50, 60}},
            {{Id::Open, 300}}},
        MergeCase{"AMergedEventLeaves",
                  {{Id::Open, 100, {}, Id::Closed}},
                  {},
                  {},
                  {},
                  {{Id::Open, Id::Closed}}},
        MergeCase{"AMergedEventLeavesAlsoForAnUnknownSurvivor",
                  {{Id::Closed, 100, 200, Id::New}},
                  {},
                  {},
                  {},
                  {{Id::Closed, Id::New}}},
        // Were it to join, a run would count twice until the next pull.
        MergeCase{"AnUnknownMergedRecordNeverJoins", {{Id::New, 50, 60, Id::Open}}, {}, {}, {}},
        MergeCase{"AMergedRecordTakesNoStop",
                  {{Id::Open, 100, 300, Id::Closed}},
                  {},
                  {},
                  {},
                  {{Id::Open, Id::Closed}}}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
