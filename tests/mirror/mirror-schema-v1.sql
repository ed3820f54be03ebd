-- The shared history as version 1 of the monitor made it, kept to test the upgrade from it.
-- The shared history of CorvaneLicenseMonitor: one table of events, one reset mark per
-- account. Every database role is an account; row-level security keeps each role to its own
-- rows, so several accounts can share one server. Run it once as the database owner:
--     psql "service=corvane-license-monitor" -f mirror-schema.sql
-- Running it again changes nothing. A monitor whose role may create objects in the database
-- runs it by itself on first use.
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
INSERT INTO corvane.schema_info (version) VALUES (1) ON CONFLICT DO NOTHING;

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

-- The latest reset of each account: events that started before it are gone everywhere.
CREATE TABLE IF NOT EXISTS corvane.account_reset (
    owner name PRIMARY KEY DEFAULT current_user,
    instant double precision NOT NULL,
    change bigint NOT NULL
);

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
                   AND tablename = 'account_reset' AND policyname = 'own_reset') THEN
        CREATE POLICY own_reset ON corvane.account_reset
            USING (owner = current_user) WITH CHECK (owner = current_user);
    END IF;
END
$$;

-- Writes the given events (a JSON array of objects with id, serialNumber, machine, user,
-- start, stop). A record is created once; afterwards only its stop changes, and only to a
-- later instant, so writes arriving in any order end in the same state. Events that started
-- before the account's last reset are refused: they were removed everywhere.
CREATE OR REPLACE FUNCTION corvane.push_events(events jsonb) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    reset_instant double precision;
BEGIN
    -- One writer per account at a time: change numbers then become visible in order.
    PERFORM pg_advisory_xact_lock(hashtext(current_user::text));
    SELECT r.instant INTO reset_instant FROM corvane.account_reset r
        WHERE r.owner = current_user;
    INSERT INTO corvane.license_event AS e (id, "serialNumber", machine, "user", start, stop)
    SELECT x.id, x."serialNumber", x.machine, x."user", x.start, x.stop
    FROM jsonb_to_recordset(events) AS x(id uuid, "serialNumber" text, machine text,
                                         "user" text, start double precision,
                                         stop double precision)
    WHERE reset_instant IS NULL OR x.start >= reset_instant
    ON CONFLICT (id) DO UPDATE
        SET stop = excluded.stop, change = nextval('corvane.change_number')
        WHERE e.owner = current_user AND excluded.stop IS NOT NULL
          AND (e.stop IS NULL OR e.stop < excluded.stop);
    NOTIFY corvane_license_event;
END
$$;

-- Empties the account's history of every event that started before the instant.
CREATE OR REPLACE FUNCTION corvane.reset_account(at_instant double precision) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext(current_user::text));
    DELETE FROM corvane.license_event e WHERE e.owner = current_user AND e.start < at_instant;
    INSERT INTO corvane.account_reset AS r (owner, instant, change)
        VALUES (current_user, at_instant, nextval('corvane.change_number'))
    ON CONFLICT (owner) DO UPDATE
        SET instant = greatest(r.instant, excluded.instant), change = excluded.change;
    NOTIFY corvane_license_event;
END
$$;

GRANT USAGE ON SCHEMA corvane TO PUBLIC;
GRANT SELECT ON corvane.schema_info TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON corvane.license_event, corvane.account_reset TO PUBLIC;
GRANT USAGE ON SEQUENCE corvane.change_number TO PUBLIC;
GRANT EXECUTE ON FUNCTION corvane.push_events(jsonb), corvane.reset_account(double precision)
    TO PUBLIC;
COMMIT;
