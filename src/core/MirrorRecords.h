#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace corvane {

// An event as the shared history holds it.
struct MirrorEvent {
    QUuid id;
    QString serialNumber;
    QString machine;
    QString user;
    Instant start = 0;
    std::optional<Instant> stop;
    // Set when the event was merged into another run of the same copy (that one's id): it is
    // removed everywhere, and whoever held it holds that one instead.
    QUuid mergedInto;

    friend bool operator==(const MirrorEvent &, const MirrorEvent &) = default;
};

// A saved change the shared history has not received yet: the event's state when it was
// read, and the journal number that tells whether it changed again since.
struct OutgoingChange {
    MirrorEvent event;
    std::int64_t journalNumber = 0;
};

// How far this store has followed its shared history; kept in the store's file.
struct MirrorCursor {
    // Which database and account the history belongs to; empty before the first contact.
    QByteArray mirrorKey;
    // The last change number of the history merged into this store.
    std::int64_t lastChange = 0;
    // The latest reset known here: events that started before it are gone everywhere.
    std::optional<Instant> knownReset;
    // A reset made here that the shared history has not received yet.
    std::optional<Instant> pendingReset;
};

} // namespace corvane
