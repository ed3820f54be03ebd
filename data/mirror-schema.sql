-- The shared history of CorvaneLicenseMonitor, version 6: one table of events, one reset mark,
-- one row per account, the monitors alive now with the runs each hears, the time each watched
-- and the seats the account owns per serial number; views for a team's own tools read them. Every database
-- role is an account; row-level security keeps each role to its own rows, so several accounts
-- can share one server, and nothing one account can lock or listen to holds up or informs
-- another. Run it once as the database owner:
--     psql "service=corvane-license-monitor" -f mirror-schema.sql
-- Running it again changes nothing; run on a database of version 1, 2, 3, 4 or 5, it upgrades it in
-- place, keeping every event. A monitor whose role owns the objects runs it by itself on first
-- use (or on first meeting an older version).
--
-- One run of a copy is one event, however many monitors heard it: events of one serial
-- number, user and machine whose runs overlap are merged into the one that started first
-- (then the smallest id), which takes the latest stop of them. The others stay as marks
-- (merged_into), so that every monitor, also one that was away, removes them and holds the
-- survivor instead.
--
-- A run stays open while any live monitor of the account hears it. Each monitor renews a lease
-- with the list of runs it hears; a stop from one monitor while another live one still hears
-- the run is kept aside (heard_until) and the run goes on; it ends when the last monitor that
-- hears it stops, at the latest stop heard. A monitor whose lease runs out is dead: the runs
-- only it heard end at its last renewal, done by the next live monitor that renews.
BEGIN;
-- Two monitors creating the schema at once take turns.
SELECT pg_advisory_xact_lock(4242420001);

CREATE SCHEMA IF NOT EXISTS corvane;

CREATE TABLE IF NOT EXISTS corvane.schema_info (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    version integer NOT NULL,
    -- Tells a monitor that its database was replaced, so it sends its history again.
    mirror_id uuid NOT NULL DEFAULT gen_random_uuid()
);
INSERT INTO corvane.schema_info (version) VALUES (6) ON CONFLICT DO NOTHING;

-- Every insert and every later stop takes the next number, so a monitor asks only for what
-- changed since the last number it has seen.
CREATE SEQUENCE IF NOT EXISTS corvane.change_number;

CREATE TABLE IF NOT EXISTS corvane.license_event (
    id uuid PRIMARY KEY,
    "serialNumber" text NOT NULL,
    machine text NOT NULL,
    "user" text NOT NULL,
    start double precision NOT NULL,
    stop double precision,
    owner name NOT NULL DEFAULT current_user,
    change bigint NOT NULL DEFAULT nextval('corvane.change_number')
);
CREATE INDEX IF NOT EXISTS license_event_owner_change ON corvane.license_event (owner, change);
-- Set when the event was merged into another run of the same copy: it is removed everywhere.
ALTER TABLE corvane.license_event ADD COLUMN IF NOT EXISTS merged_into uuid;
-- The marks that name a run, re-pointed when it is merged in turn.
CREATE INDEX IF NOT EXISTS license_event_marks ON corvane.license_event (merged_into)
    WHERE merged_into IS NOT NULL;
-- The runs of one copy by their start: those that start within a span, and the last one
-- before it. Plain comparisons, so that row-level security leaves the index usable.
CREATE INDEX IF NOT EXISTS license_event_copy_runs ON corvane.license_event
    (owner, "serialNumber", "user", machine, start) WHERE merged_into IS NULL;
-- The latest stop of a monitor that stopped hearing the run while another still heard it.
ALTER TABLE corvane.license_event ADD COLUMN IF NOT EXISTS heard_until double precision;

-- The monitors of each account that renewed their lease, by the server's clock; renewed is
-- the instant of the last renewal by the monitor's own clock, the clock of its events.
CREATE TABLE IF NOT EXISTS corvane.monitor (
    id uuid PRIMARY KEY,
    owner name NOT NULL DEFAULT current_user,
    lease_until timestamptz NOT NULL,
    renewed double precision NOT NULL
);
-- When each monitor of the account was recording, as spans that grow while it records (their
-- stop only moves later). The account watched whenever one of its monitors did; the rest of
-- the time nobody looked.
CREATE TABLE IF NOT EXISTS corvane.watched_span (
    id uuid PRIMARY KEY,
    owner name NOT NULL DEFAULT current_user,
    start double precision NOT NULL,
    stop double precision NOT NULL,
    change bigint NOT NULL DEFAULT nextval('corvane.change_number')
);
CREATE INDEX IF NOT EXISTS watched_span_owner_change ON corvane.watched_span (owner, change);
-- The open runs each monitor hears, as of its last renewal or stop.
CREATE TABLE IF NOT EXISTS corvane.run_holder (
    owner name NOT NULL DEFAULT current_user,
    monitor uuid NOT NULL,
    event uuid NOT NULL
);
CREATE INDEX IF NOT EXISTS run_holder_event ON corvane.run_holder (owner, event);
CREATE INDEX IF NOT EXISTS run_holder_monitor ON corvane.run_holder (owner, monitor);

-- The seats the account owns per serial number (its exact spelling), as last set on one of its
-- monitors: the latest change wins (at equal instants the larger count, so every monitor agrees).
-- A cleared count stays as a row without seats, so an older change cannot bring it back. A reset
-- leaves them.
CREATE TABLE IF NOT EXISTS corvane.seat_count (
    owner name NOT NULL DEFAULT current_user,
    serial_number text NOT NULL,
    seats integer CHECK (seats BETWEEN 1 AND 9999),
    changed_at double precision NOT NULL,
    change bigint NOT NULL DEFAULT nextval('corvane.change_number'),
    PRIMARY KEY (owner, serial_number)
);
CREATE INDEX IF NOT EXISTS seat_count_owner_change ON corvane.seat_count (owner, change);

-- The latest reset of each account: events that started before it are gone everywhere.
CREATE TABLE IF NOT EXISTS corvane.account_reset (
    owner name PRIMARY KEY DEFAULT current_user,
    instant double precision NOT NULL,
    change bigint NOT NULL
);

-- One row per account. Its writes serialise on it (a row lock only the account can take: no
-- other role sees the row), and its notifications go to its own channel, a name no other role
-- can read.
CREATE TABLE IF NOT EXISTS corvane.account (
    owner name PRIMARY KEY DEFAULT current_user,
    channel text NOT NULL UNIQUE
        DEFAULT 'corvane_' || replace(gen_random_uuid()::text, '-', '')
);

ALTER TABLE corvane.account ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.account FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.license_event ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.license_event FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.account_reset ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.account_reset FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.monitor ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.monitor FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.watched_span ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.watched_span FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.run_holder ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.run_holder FORCE ROW LEVEL SECURITY;
ALTER TABLE corvane.seat_count ENABLE ROW LEVEL SECURITY;
ALTER TABLE corvane.seat_count FORCE ROW LEVEL SECURITY;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'license_event' AND policyname = 'own_events') THEN
        CREATE POLICY own_events ON corvane.license_event
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'account' AND policyname = 'own_account') THEN
        CREATE POLICY own_account ON corvane.account
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'account_reset' AND policyname = 'own_reset') THEN
        CREATE POLICY own_reset ON corvane.account_reset
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'monitor' AND policyname = 'own_monitors') THEN
        CREATE POLICY own_monitors ON corvane.monitor
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'run_holder' AND policyname = 'own_holders') THEN
        CREATE POLICY own_holders ON corvane.run_holder
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'watched_span' AND policyname = 'own_spans') THEN
        CREATE POLICY own_spans ON corvane.watched_span
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE schemaname = 'corvane'
                   AND tablename = 'seat_count' AND policyname = 'own_seats') THEN
        CREATE POLICY own_seats ON corvane.seat_count
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
END
$$;

-- The account's row, made on first use, locked until the transaction ends: one writer per
-- account at a time, so that change numbers become visible in order. Returns the account's
-- notification channel.
CREATE OR REPLACE FUNCTION corvane.lock_account() RETURNS text
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text;
BEGIN
    INSERT INTO corvane.account AS a (owner) VALUES (current_user) ON CONFLICT DO NOTHING;
    SELECT a.channel INTO account_channel FROM corvane.account a
        WHERE a.owner = current_user FOR UPDATE;
    RETURN account_channel;
END
$$;

-- The channel this account's monitors listen to (the row is locked only for the statement).
CREATE OR REPLACE FUNCTION corvane.open_account() RETURNS text
LANGUAGE sql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
    SELECT corvane.lock_account();
$$;

-- Up to version 3 a push named no monitor; its replacement below does.
DROP FUNCTION IF EXISTS corvane.push_events(jsonb);

-- Whether a live monitor other than `besides` (none: any live monitor) hears the run.
CREATE OR REPLACE FUNCTION corvane.heard_elsewhere(run uuid, besides uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (
        SELECT 1 FROM corvane.run_holder h
        JOIN corvane.monitor m ON m.id = h.monitor AND m.owner = current_user
        WHERE h.owner = current_user AND h.event = run AND m.lease_until >= now()
          AND (besides IS NULL OR h.monitor <> besides));
$$;

-- Merges the runs of one copy that overlap the given event's into one (see the top). Runs are
-- half-open: one that stops at the instant the next starts is another run. Under the account's
-- lock. True when the event is merged into another, or others into it.
CREATE OR REPLACE FUNCTION corvane.settle_run(event_id uuid) RETURNS boolean
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    e corvane.license_event;
    lo double precision;
    hi double precision;
    open_run boolean;
    members uuid[];
    grown uuid[];
    latest double precision;
    was_merged boolean;
BEGIN
    SELECT * INTO e FROM corvane.license_event l WHERE l.id = event_id AND l.owner = current_user;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    was_merged := e.merged_into IS NOT NULL;
    IF was_merged THEN
        SELECT * INTO e FROM corvane.license_event l
            WHERE l.id = e.merged_into AND l.owner = current_user AND l.merged_into IS NULL;
        IF NOT FOUND THEN
            RETURN true;
        END IF;
    END IF;
    -- The overlapping runs make one span; whatever overlaps the span overlaps one of them.
    members := ARRAY[e.id];
    lo := e.start;
    hi := e.stop;
    open_run := e.stop IS NULL;
    LOOP
        WITH found AS (
            SELECT o.id, o.start, o.stop FROM corvane.license_event o
            WHERE o.id = ANY (members) AND o.owner = current_user
            UNION
            -- The runs that start within the span.
            SELECT o.id, o.start, o.stop FROM corvane.license_event o
            WHERE o.owner = current_user AND o.merged_into IS NULL
              AND o."serialNumber" = e."serialNumber" AND o."user" = e."user"
              AND o.machine = e.machine AND o.start >= lo AND (open_run OR o.start < hi)
            UNION
            -- The last run that started before it, if it still ran then: merged runs of a copy
            -- never overlap, so no earlier one can.
            SELECT last.id, last.start, last.stop FROM (
                SELECT o.id, o.start, o.stop FROM corvane.license_event o
                WHERE o.owner = current_user AND o.merged_into IS NULL
                  AND o."serialNumber" = e."serialNumber" AND o."user" = e."user"
                  AND o.machine = e.machine AND o.start < lo
                ORDER BY o.start DESC LIMIT 1
            ) last
            WHERE last.stop IS NULL OR last.stop > lo
        )
        SELECT array_agg(f.id ORDER BY f.start, f.id), min(f.start), max(f.stop),
               bool_or(f.stop IS NULL)
            INTO grown, lo, latest, open_run
            FROM found f;
        hi := latest;
        EXIT WHEN cardinality(grown) = cardinality(members);
        members := grown;
    END LOOP;
    IF cardinality(members) < 2 THEN
        RETURN was_merged;
    END IF;
    -- members[1] started first. It keeps its start, and stays open if it is; else it stops at
    -- the latest stop of the group (a member still open is held by a monitor that will stop
    -- the survivor later).
    UPDATE corvane.license_event s SET stop = latest, change = nextval('corvane.change_number')
        WHERE s.id = grown[1] AND s.stop IS NOT NULL AND s.stop < latest;
    -- Marks that pointed at a merged event point at the survivor now.
    UPDATE corvane.license_event m
        SET merged_into = grown[1], change = nextval('corvane.change_number')
        WHERE m.owner = current_user AND m.merged_into = ANY (grown[2:]);
    UPDATE corvane.license_event m
        SET merged_into = grown[1], change = nextval('corvane.change_number')
        WHERE m.id = ANY (grown[2:]) AND m.owner = current_user;
    -- Whoever heard a merged run hears the survivor.
    UPDATE corvane.run_holder h SET event = grown[1]
        WHERE h.owner = current_user AND h.event = ANY (grown[2:]);
    UPDATE corvane.license_event s
        SET heard_until = (SELECT max(o.heard_until) FROM corvane.license_event o
                           WHERE o.id = ANY (grown) AND o.owner = current_user)
        WHERE s.id = grown[1] AND s.owner = current_user;
    RETURN true;
END
$$;

-- Writes the given events (a JSON array of objects with id, serialNumber, machine, user,
-- start, stop) for the monitor `monitor`. A record is created once; afterwards only its stop
-- changes, and only to a later instant, so writes arriving in any order end in the same state.
-- A stop for an event merged into another goes to the one it was merged into. A stop for a
-- run that another live monitor still hears is kept aside, and the run stays open. Events that
-- started before the account's last reset are dropped: they were removed everywhere. Then the
-- runs written are merged with the other runs of their copy. Returns, one row each: the ids
-- it refused (taken by an event of another account), 'refused'; the ids whose stop was kept
-- aside, 'released' (the monitor that sent them holds them open again); and a row without an
-- id, 'changed', when a run written was merged or took a later stop than the one sent, which
-- the monitor that wrote it reads back (it hears no notice of its own writes).
CREATE OR REPLACE FUNCTION corvane.push_events(events jsonb, monitor uuid)
RETURNS TABLE (id uuid, outcome text)
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
    reset_instant double precision;
    written uuid;
    merged boolean := false;
    moved boolean := false;
    t record;
BEGIN
    SELECT r.instant INTO reset_instant FROM corvane.account_reset r
        WHERE r.owner = current_user;
    -- Another account's event of the same id is invisible here: the insert passes over it,
    -- and it is not found afterwards either.
    INSERT INTO corvane.license_event AS l (id, "serialNumber", machine, "user", start, stop)
    SELECT p.id, p."serialNumber", p.machine, p."user", p.start, p.stop
    FROM jsonb_to_recordset(events) AS p(id uuid, "serialNumber" text, machine text,
                                         "user" text, start double precision,
                                         stop double precision)
    WHERE reset_instant IS NULL OR p.start >= reset_instant
    ON CONFLICT ON CONSTRAINT license_event_pkey DO NOTHING;
    RETURN QUERY
    SELECT p.id, 'refused'::text
    FROM jsonb_to_recordset(events) AS p(id uuid, start double precision)
    WHERE (reset_instant IS NULL OR p.start >= reset_instant)
      AND NOT EXISTS (SELECT 1 FROM corvane.license_event e WHERE e.id = p.id);
    FOR t IN
        SELECT coalesce(l.merged_into, l.id) AS target, max(p.stop) AS stop,
               array_agg(p.id) AS pushed
        FROM jsonb_to_recordset(events) AS p(id uuid, start double precision,
                                             stop double precision)
        JOIN corvane.license_event l ON l.id = p.id AND l.owner = current_user
        WHERE p.stop IS NOT NULL
        GROUP BY 1
    LOOP
        -- This monitor hears the run no more.
        DELETE FROM corvane.run_holder h
            WHERE h.owner = current_user AND h.monitor = push_events.monitor
              AND h.event = t.target;
        IF corvane.heard_elsewhere(t.target, push_events.monitor) THEN
            UPDATE corvane.license_event e SET heard_until = greatest(e.heard_until, t.stop)
                WHERE e.id = t.target AND e.owner = current_user AND e.stop IS NULL;
            IF FOUND THEN
                RETURN QUERY SELECT u, 'released'::text FROM unnest(t.pushed) u;
                CONTINUE;
            END IF;
        END IF;
        UPDATE corvane.license_event e
            SET stop = greatest(t.stop, e.heard_until), change = nextval('corvane.change_number')
            WHERE e.id = t.target AND e.owner = current_user
              AND (e.stop IS NULL OR e.stop < greatest(t.stop, e.heard_until));
        -- Another monitor heard it later: the stop written is not the one sent.
        IF NOT moved THEN
            SELECT e.stop > t.stop INTO moved FROM corvane.license_event e
                WHERE e.id = t.target AND e.owner = current_user;
            moved := coalesce(moved, false);
        END IF;
    END LOOP;
    FOR written IN SELECT DISTINCT p.id FROM jsonb_to_recordset(events) AS p(id uuid) LOOP
        IF corvane.settle_run(written) THEN
            merged := true;
        END IF;
    END LOOP;
    PERFORM pg_notify(account_channel, '');
    IF merged OR moved THEN
        RETURN QUERY SELECT NULL::uuid, 'changed'::text;
    END IF;
END
$$;

-- Renews the lease of the monitor `monitor` for lease_seconds and says which runs it hears
-- now (`held`, at `at_instant` by its clock). A run it heard before and hears no more, whose
-- stop was kept aside while it heard it, ends now if no live monitor hears it (with no stop
-- kept aside it stays open, to be adopted as a restarted monitor adopts its own). Then the monitors of
-- the account whose lease ran out are dead: the runs only they heard end at their last
-- renewal. True when this changed a stop, which the renewing monitor reads back.
CREATE OR REPLACE FUNCTION corvane.renew_presence(monitor uuid, at_instant double precision,
                                                  lease_seconds double precision, held uuid[])
RETURNS boolean
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
    dropped uuid[];
    dead record;
    ended integer;
    changed boolean := false;
BEGIN
    INSERT INTO corvane.monitor AS m (id, lease_until, renewed)
        VALUES (renew_presence.monitor,
                now() + make_interval(secs => least(greatest(lease_seconds, 1), 86400)),
                at_instant)
    ON CONFLICT (id) DO UPDATE SET lease_until = excluded.lease_until, renewed = excluded.renewed;
    WITH gone AS (
        DELETE FROM corvane.run_holder h
        WHERE h.owner = current_user AND h.monitor = renew_presence.monitor
        RETURNING h.event
    )
    SELECT array_agg(DISTINCT g.event) INTO dropped FROM gone g;
    INSERT INTO corvane.run_holder (monitor, event)
        SELECT DISTINCT renew_presence.monitor, coalesce(l.merged_into, l.id)
        FROM corvane.license_event l
        WHERE l.id = ANY (held) AND l.owner = current_user;
    UPDATE corvane.license_event e
        SET stop = greatest(e.start, e.heard_until), change = nextval('corvane.change_number')
        WHERE e.owner = current_user AND e.id = ANY (dropped) AND e.stop IS NULL
          AND e.merged_into IS NULL AND e.heard_until IS NOT NULL
          AND NOT corvane.heard_elsewhere(e.id, NULL);
    GET DIAGNOSTICS ended = ROW_COUNT;
    changed := ended > 0;
    FOR dead IN
        SELECT m.id, m.renewed FROM corvane.monitor m
        WHERE m.owner = current_user AND m.lease_until < now()
          AND m.id <> renew_presence.monitor
    LOOP
        WITH gone AS (
            DELETE FROM corvane.run_holder h
            WHERE h.owner = current_user AND h.monitor = dead.id
            RETURNING h.event
        )
        SELECT array_agg(DISTINCT g.event) INTO dropped FROM gone g;
        UPDATE corvane.license_event e
            SET stop = greatest(e.start, dead.renewed, e.heard_until),
                change = nextval('corvane.change_number')
            WHERE e.owner = current_user AND e.id = ANY (dropped) AND e.stop IS NULL
              AND e.merged_into IS NULL AND NOT corvane.heard_elsewhere(e.id, NULL);
        GET DIAGNOSTICS ended = ROW_COUNT;
        changed := changed OR ended > 0;
        DELETE FROM corvane.monitor m WHERE m.id = dead.id AND m.owner = current_user;
    END LOOP;
    IF changed THEN
        PERFORM pg_notify(account_channel, '');
    END IF;
    RETURN changed;
END
$$;

-- Writes the given watched spans (a JSON array of objects with id, start, stop): a span is
-- created once, and afterwards its stop only moves later. What lies before the account's last
-- reset is gone. A span whose id another account took is passed over (nothing of it is seen).
CREATE OR REPLACE FUNCTION corvane.push_watched(spans jsonb) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
    reset_instant double precision;
BEGIN
    SELECT r.instant INTO reset_instant FROM corvane.account_reset r
        WHERE r.owner = current_user;
    -- One statement: a span new here is inserted with its stop, a known one takes a later stop.
    WITH x AS (
        SELECT p.id, min(greatest(p.start, reset_instant)) AS start, max(p.stop) AS stop
        FROM jsonb_to_recordset(spans) AS p(id uuid, start double precision,
                                            stop double precision)
        WHERE p.id IS NOT NULL AND p.start IS NOT NULL AND p.stop IS NOT NULL
          AND (reset_instant IS NULL OR p.stop > reset_instant)
        GROUP BY p.id
    ), inserted AS (
        INSERT INTO corvane.watched_span (id, start, stop)
        SELECT x.id, x.start, x.stop FROM x
        ON CONFLICT (id) DO NOTHING
        RETURNING id
    )
    UPDATE corvane.watched_span w SET stop = x.stop, change = nextval('corvane.change_number')
        FROM x
        WHERE w.id = x.id AND w.owner = current_user AND w.stop < x.stop;
    PERFORM pg_notify(account_channel, '');
END
$$;

-- Writes the given seat counts (a JSON array of objects with serialNumber, seats (null: not set)
-- and changedAt): each where it is later than the one held. A count outside 1-9999 is passed over.
CREATE OR REPLACE FUNCTION corvane.push_seats(counts jsonb) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
BEGIN
    INSERT INTO corvane.seat_count AS s (serial_number, seats, changed_at)
    SELECT DISTINCT ON (p."serialNumber") p."serialNumber", p.seats, p."changedAt"
    FROM jsonb_to_recordset(counts) AS p("serialNumber" text, seats integer,
                                         "changedAt" double precision)
    WHERE p."serialNumber" IS NOT NULL AND p."changedAt" IS NOT NULL
      AND (p.seats IS NULL OR p.seats BETWEEN 1 AND 9999)
    ORDER BY p."serialNumber", p."changedAt" DESC, p.seats DESC NULLS LAST
    ON CONFLICT (owner, serial_number) DO UPDATE
        SET seats = excluded.seats, changed_at = excluded.changed_at,
            change = nextval('corvane.change_number')
        WHERE (excluded.changed_at, coalesce(excluded.seats, 0))
              > (s.changed_at, coalesce(s.seats, 0));
    PERFORM pg_notify(account_channel, '');
END
$$;

-- Empties the account's history of every event that started before the instant.
CREATE OR REPLACE FUNCTION corvane.reset_account(at_instant double precision) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
BEGIN
    DELETE FROM corvane.license_event e WHERE e.owner = current_user AND e.start < at_instant;
    DELETE FROM corvane.run_holder h WHERE h.owner = current_user
        AND NOT EXISTS (SELECT 1 FROM corvane.license_event e WHERE e.id = h.event);
    -- What was watched before goes with the events.
    DELETE FROM corvane.watched_span w WHERE w.owner = current_user AND w.stop <= at_instant;
    UPDATE corvane.watched_span w SET start = at_instant
        WHERE w.owner = current_user AND w.start < at_instant;
    INSERT INTO corvane.account_reset AS r (owner, instant, change)
        VALUES (current_user, at_instant, nextval('corvane.change_number'))
    ON CONFLICT (owner) DO UPDATE
        SET instant = greatest(r.instant, excluded.instant), change = excluded.change;
    PERFORM pg_notify(account_channel, '');
END
$$;

-- Views for a team's own tools (spreadsheets, Grafana): each role sees its own account only,
-- as in the tables (the views check row-level security as the role that reads them, and name
-- the owner too). Instants are timestamptz; a day is one of the session's time zone (SET TIME
-- ZONE), as the program's History counts in its own zone.

-- Every run, one per run of a copy (the marks of merged runs left out), with its length in
-- seconds; an open run is running and measured up to now.
CREATE OR REPLACE VIEW corvane.runs WITH (security_invoker = true) AS
SELECT e.id,
       e."serialNumber" AS serial_number,
       e."user" AS user_name,
       e.machine,
       to_timestamp(e.start) AS started,
       to_timestamp(e.stop) AS stopped,
       greatest(0, coalesce(e.stop, extract(epoch FROM now())::double precision) - e.start)
           AS seconds,
       e.stop IS NULL AS running
FROM corvane.license_event e
WHERE e.owner = current_user AND e.merged_into IS NULL;

-- The seconds each user ran each serial number, per day: as in History, a run counts whole in
-- the day it started.
CREATE OR REPLACE VIEW corvane.daily_use WITH (security_invoker = true) AS
SELECT r.started::date AS day,
       r.serial_number,
       r.user_name,
       count(*) AS runs,
       sum(r.seconds) AS seconds
FROM corvane.runs r
GROUP BY 1, 2, 3;

-- How many copies of each serial number ran from each instant on, until its next row: the
-- steps of the Usage charts. Runs that stop at the instant another starts make one step.
CREATE OR REPLACE VIEW corvane.concurrency_steps WITH (security_invoker = true) AS
WITH changes AS (
    SELECT e."serialNumber" AS serial_number, e.start AS at, 1 AS delta
    FROM corvane.license_event e
    WHERE e.owner = current_user AND e.merged_into IS NULL
    UNION ALL
    SELECT e."serialNumber", e.stop, -1
    FROM corvane.license_event e
    WHERE e.owner = current_user AND e.merged_into IS NULL AND e.stop IS NOT NULL
), net AS (
    SELECT c.serial_number, c.at, sum(c.delta) AS delta FROM changes c GROUP BY 1, 2
)
SELECT n.serial_number,
       to_timestamp(n.at) AS at,
       sum(n.delta) OVER (PARTITION BY n.serial_number ORDER BY n.at) AS running
FROM net n;

-- When any monitor of the account was recording: the union of their watched spans. The rest of
-- the time nobody watched.
CREATE OR REPLACE VIEW corvane.watched WITH (security_invoker = true) AS
WITH spans AS (
    SELECT w.start, w.stop,
           max(w.stop) OVER (ORDER BY w.start, w.stop
                             ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS reached
    FROM corvane.watched_span w
    WHERE w.owner = current_user
), islands AS (
    SELECT s.start, s.stop,
           count(*) FILTER (WHERE s.reached IS NULL OR s.start > s.reached)
               OVER (ORDER BY s.start, s.stop) AS island
    FROM spans s
)
SELECT to_timestamp(min(i.start)) AS started,
       to_timestamp(max(i.stop)) AS stopped,
       max(i.stop) - min(i.start) AS seconds
FROM islands i
GROUP BY i.island;

-- The seats the account owns per serial number, where set.
CREATE OR REPLACE VIEW corvane.seats WITH (security_invoker = true) AS
SELECT s.serial_number, s.seats, to_timestamp(s.changed_at) AS changed
FROM corvane.seat_count s
WHERE s.owner = current_user AND s.seats IS NOT NULL;

GRANT USAGE ON SCHEMA corvane TO PUBLIC;
GRANT SELECT ON corvane.schema_info TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON corvane.license_event, corvane.account_reset TO PUBLIC;
GRANT SELECT, INSERT, UPDATE ON corvane.account TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON corvane.monitor, corvane.run_holder,
    corvane.watched_span, corvane.seat_count TO PUBLIC;
GRANT USAGE ON SEQUENCE corvane.change_number TO PUBLIC;
GRANT SELECT ON corvane.runs, corvane.daily_use, corvane.concurrency_steps, corvane.watched,
    corvane.seats TO PUBLIC;
GRANT EXECUTE ON FUNCTION corvane.push_events(jsonb, uuid),
    corvane.reset_account(double precision), corvane.lock_account(), corvane.open_account(),
    corvane.settle_run(uuid), corvane.heard_elsewhere(uuid, uuid),
    corvane.renew_presence(uuid, double precision, double precision, uuid[]),
    corvane.push_watched(jsonb), corvane.push_seats(jsonb) TO PUBLIC;

-- From an older version: everything above is in place now.
UPDATE corvane.schema_info SET version = 6 WHERE version < 6;
COMMIT;
