-- The shared history as version 3 of the monitor made it, kept to test the upgrade from it.
-- The shared history of CorvaneLicenseMonitor, version 3: one table of events, one reset mark
-- and one row per account. Every database role is an account; row-level security keeps each
-- role to its own rows, so several accounts can share one server, and nothing one account can
-- lock or listen to holds up or informs another. Run it once as the database owner:
--     psql "service=corvane-license-monitor" -f mirror-schema.sql
-- Running it again changes nothing; run on a database of version 1 or 2, it upgrades it in
-- place, keeping every event. A monitor whose role owns the objects runs it by itself on first
-- use (or on first meeting an older version).
--
-- One run of a copy is one event, however many monitors heard it: events of one serial
-- number, user and machine whose runs overlap are merged into the one that started first
-- (then the smallest id), which takes the latest stop of them. The others stay as marks
-- (merged_into), so that every monitor, also one that was away, removes them and holds the
-- survivor instead.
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
INSERT INTO corvane.schema_info (version) VALUES (3) ON CONFLICT DO NOTHING;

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

-- Version 1 returned nothing; a function's result type cannot be changed in place.
DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
               WHERE n.nspname = 'corvane' AND p.proname = 'push_events'
                 AND p.prorettype = 'void'::regtype) THEN
        DROP FUNCTION corvane.push_events(jsonb);
    END IF;
END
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
    RETURN true;
END
$$;

-- Writes the given events (a JSON array of objects with id, serialNumber, machine, user,
-- start, stop). A record is created once; afterwards only its stop changes, and only to a
-- later instant, so writes arriving in any order end in the same state. A stop for an event
-- merged into another goes to the one it was merged into. Events that started before the
-- account's last reset are dropped: they were removed everywhere. Then the runs written are
-- merged with the other runs of their copy. Returns the ids it refused: taken by an event of
-- another account; and a row without an id when a run written was merged, which the monitor
-- that wrote it reads back (it hears no notice of its own writes).
CREATE OR REPLACE FUNCTION corvane.push_events(events jsonb) RETURNS TABLE (refused uuid)
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
    reset_instant double precision;
    written uuid;
    merged boolean := false;
BEGIN
    SELECT r.instant INTO reset_instant FROM corvane.account_reset r
        WHERE r.owner = current_user;
    -- One statement, one snapshot: another account's event of the same id is invisible
    -- here, so the insert passes over it and it is not found either.
    RETURN QUERY
    WITH x AS (
        SELECT p.id, p."serialNumber", p.machine, p."user", p.start, p.stop
        FROM jsonb_to_recordset(events) AS p(id uuid, "serialNumber" text, machine text,
                                             "user" text, start double precision,
                                             stop double precision)
        WHERE reset_instant IS NULL OR p.start >= reset_instant
    ), inserted AS (
        INSERT INTO corvane.license_event (id, "serialNumber", machine, "user", start, stop)
        SELECT x.id, x."serialNumber", x.machine, x."user", x.start, x.stop FROM x
        ON CONFLICT (id) DO NOTHING
        RETURNING id
    ), targets AS (
        SELECT coalesce(l.merged_into, l.id) AS id, max(x.stop) AS stop
        FROM x JOIN corvane.license_event l ON l.id = x.id AND l.owner = current_user
        WHERE x.stop IS NOT NULL
        GROUP BY 1
    ), stopped AS (
        UPDATE corvane.license_event e
        SET stop = t.stop, change = nextval('corvane.change_number')
        FROM targets t
        WHERE e.id = t.id AND e.owner = current_user AND (e.stop IS NULL OR e.stop < t.stop)
        RETURNING e.id
    )
    SELECT x.id FROM x
    WHERE NOT EXISTS (SELECT 1 FROM inserted i WHERE i.id = x.id)
      AND NOT EXISTS (SELECT 1 FROM corvane.license_event e WHERE e.id = x.id);
    FOR written IN SELECT DISTINCT p.id FROM jsonb_to_recordset(events) AS p(id uuid) LOOP
        IF corvane.settle_run(written) THEN
            merged := true;
        END IF;
    END LOOP;
    PERFORM pg_notify(account_channel, '');
    IF merged THEN
        refused := NULL;
        RETURN NEXT;
    END IF;
END
$$;

-- Empties the account's history of every event that started before the instant.
CREATE OR REPLACE FUNCTION corvane.reset_account(at_instant double precision) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account_channel text := corvane.lock_account();
BEGIN
    DELETE FROM corvane.license_event e WHERE e.owner = current_user AND e.start < at_instant;
    INSERT INTO corvane.account_reset AS r (owner, instant, change)
        VALUES (current_user, at_instant, nextval('corvane.change_number'))
    ON CONFLICT (owner) DO UPDATE
        SET instant = greatest(r.instant, excluded.instant), change = excluded.change;
    PERFORM pg_notify(account_channel, '');
END
$$;

GRANT USAGE ON SCHEMA corvane TO PUBLIC;
GRANT SELECT ON corvane.schema_info TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON corvane.license_event, corvane.account_reset TO PUBLIC;
GRANT SELECT, INSERT, UPDATE ON corvane.account TO PUBLIC;
GRANT USAGE ON SEQUENCE corvane.change_number TO PUBLIC;
GRANT EXECUTE ON FUNCTION corvane.push_events(jsonb), corvane.reset_account(double precision),
    corvane.lock_account(), corvane.open_account(), corvane.settle_run(uuid) TO PUBLIC;

-- From an older version: everything above is in place now.
UPDATE corvane.schema_info SET version = 3 WHERE version < 3;
COMMIT;
