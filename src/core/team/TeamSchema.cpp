/*
 * Holds the SQL that creates the team's schema and applies it on a PostgreSQL connection within
 * the caller's transaction. Upgrade takes the setup advisory lock and refuses roles that row-level
 * security does not bind. It reads the stored version through StoredVersion, runs the Step script
 * for each higher version in order, records the new version and, on an empty database, enrols the
 * calling role as first administrator. The script's triggers stamp row versions and authors,
 * refuse passwords written under a replaced group key and send change notifications. Its policies
 * let each role see only its own groups and their servers.
 */
#include "core/team/TeamSchema.h"

#include "core/team/PgConnection.h"

#include <stdexcept>

namespace {

// Version 1: the tables, who sees what, the row versions and the notifications.
constexpr char StepOne[] = R"sql(
CREATE SCHEMA lanzhou;
REVOKE ALL ON SCHEMA lanzhou FROM PUBLIC;
GRANT USAGE ON SCHEMA lanzhou TO PUBLIC;

CREATE TABLE lanzhou.schema_version (version integer NOT NULL);
INSERT INTO lanzhou.schema_version VALUES (0);

-- Identifiers: decimal text of a 64-bit number, as the data file's are; the time in milliseconds
-- above 22 bits of a sequence, so that every client gets its own.
CREATE SEQUENCE lanzhou.id_sequence;
CREATE FUNCTION lanzhou.new_id() RETURNS text LANGUAGE sql VOLATILE
SET search_path = pg_catalog, pg_temp AS $$
  SELECT ((((extract(epoch FROM clock_timestamp()) * 1000)::bigint - 1568185522000) << 22)
          | (nextval('lanzhou.id_sequence') & 4194303))::text
$$;

-- Group names are compared with ASCII letter case aside, as the program compares them.
CREATE FUNCTION lanzhou.fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
SET search_path = pg_catalog, pg_temp AS $$
  SELECT translate($1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
$$;

CREATE TABLE lanzhou.members (
  role name PRIMARY KEY,
  public_key bytea NOT NULL CHECK (octet_length(public_key) = 32),
  admin boolean NOT NULL DEFAULT false,
  joined timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE lanzhou.groups (
  id text PRIMARY KEY DEFAULT lanzhou.new_id() CHECK (id ~ '^[0-9]{1,19}$'),
  name text NOT NULL CHECK (name <> '' AND name !~ '[[:cntrl:]=]'),
  key_version integer NOT NULL DEFAULT 1,
  created_by name NOT NULL DEFAULT current_user,
  version bigint NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX groups_name ON lanzhou.groups (lanzhou.fold(name));

CREATE TABLE lanzhou.group_members (
  group_id text NOT NULL REFERENCES lanzhou.groups (id) ON DELETE CASCADE,
  role name NOT NULL REFERENCES lanzhou.members (role) ON DELETE CASCADE,
  sealed_key bytea NOT NULL,
  key_version integer NOT NULL,
  granted_by name NOT NULL DEFAULT current_user,
  PRIMARY KEY (group_id, role)
);
CREATE INDEX group_members_role ON lanzhou.group_members (role);

CREATE TABLE lanzhou.servers (
  id text PRIMARY KEY DEFAULT lanzhou.new_id() CHECK (id ~ '^[0-9]{1,19}$'),
  group_id text NOT NULL REFERENCES lanzhou.groups (id),
  host_name text NOT NULL,
  address text NOT NULL,
  port integer NOT NULL CHECK (port BETWEEN 1 AND 65535),
  account text NOT NULL DEFAULT '',
  -- Never in clear: empty, or the current "LZ3:" form under the group's key, bound to the server's id.
  password text NOT NULL DEFAULT '' CHECK (password = '' OR password LIKE 'LZ3:%'),
  key_version integer NOT NULL DEFAULT 0,
  end_date bigint NOT NULL,
  remark text NOT NULL DEFAULT '',
  sort_id integer NOT NULL DEFAULT 0,
  version bigint NOT NULL DEFAULT 1,
  changed_by name NOT NULL DEFAULT current_user
);
CREATE INDEX servers_group ON lanzhou.servers (group_id, sort_id);

-- Membership as the policies ask it. They read group_members as its owner; that table is therefore
-- not under FORCE ROW LEVEL SECURITY (its policies would ask these functions again). Its rows hold
-- nothing secret: memberships, and group keys sealed to each member's public key.
CREATE FUNCTION lanzhou.my_groups(who name) RETURNS text[] LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(array_agg(group_id), '{}') FROM lanzhou.group_members WHERE role = $1
$$;
CREATE FUNCTION lanzhou.is_member(group_id text, who name) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM lanzhou.group_members m WHERE m.group_id = $1 AND m.role = $2)
$$;
CREATE FUNCTION lanzhou.group_has_members(group_id text) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM lanzhou.group_members m WHERE m.group_id = $1)
$$;
CREATE FUNCTION lanzhou.is_admin(who name) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce((SELECT admin FROM lanzhou.members WHERE role = $1), false)
$$;

-- Row versions: a change of what a server is makes a new version and records who made it; a new
-- place in the list, and passwords enciphered anew under a new group key, do not.
CREATE FUNCTION lanzhou.server_written() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  current_key integer;
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.version := 1;
    NEW.changed_by := current_user;
  ELSIF (NEW.host_name, NEW.address, NEW.port, NEW.account, NEW.end_date, NEW.remark, NEW.group_id)
          IS DISTINCT FROM (OLD.host_name, OLD.address, OLD.port, OLD.account, OLD.end_date, OLD.remark, OLD.group_id)
        OR (NEW.password IS DISTINCT FROM OLD.password AND NEW.key_version = OLD.key_version) THEN
    NEW.version := OLD.version + 1;
    NEW.changed_by := current_user;
  ELSE
    NEW.version := OLD.version;
    NEW.changed_by := OLD.changed_by;
  END IF;
  -- A password must be under the group's current key: a key replaced meanwhile refuses it.
  IF NEW.password <> '' AND (TG_OP = 'INSERT' OR NEW.password IS DISTINCT FROM OLD.password
                             OR NEW.group_id IS DISTINCT FROM OLD.group_id) THEN
    PERFORM pg_advisory_xact_lock_shared(1280985905, hashtext(NEW.group_id));
    SELECT key_version INTO current_key FROM lanzhou.groups WHERE id = NEW.group_id;
    IF FOUND AND NEW.key_version IS DISTINCT FROM current_key THEN
      RAISE EXCEPTION 'the key of group % was replaced', NEW.group_id USING ERRCODE = 'LZ001';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER servers_written BEFORE INSERT OR UPDATE ON lanzhou.servers
  FOR EACH ROW EXECUTE FUNCTION lanzhou.server_written();

CREATE FUNCTION lanzhou.group_written() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.created_by := current_user;
    NEW.key_version := 1;
    NEW.version := 1;
  ELSE
    NEW.id := OLD.id;
    NEW.created_by := OLD.created_by;
    NEW.version := CASE WHEN NEW.name IS DISTINCT FROM OLD.name THEN OLD.version + 1 ELSE OLD.version END;
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER groups_written BEFORE INSERT OR UPDATE ON lanzhou.groups
  FOR EACH ROW EXECUTE FUNCTION lanzhou.group_written();

CREATE FUNCTION lanzhou.grant_written() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  NEW.granted_by := current_user;
  RETURN NEW;
END
$$;
CREATE TRIGGER group_members_written BEFORE INSERT OR UPDATE ON lanzhou.group_members
  FOR EACH ROW EXECUTE FUNCTION lanzhou.grant_written();

-- Only a member publishes their own key, and not while group keys are sealed to the old one; only
-- an administrator makes or unmakes administrators.
CREATE FUNCTION lanzhou.member_written() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    IF NEW.admin AND EXISTS (SELECT 1 FROM lanzhou.members WHERE admin) AND NOT lanzhou.is_admin(current_user) THEN
      RAISE EXCEPTION 'only an administrator makes administrators' USING ERRCODE = '42501';
    END IF;
    NEW.joined := now();
    RETURN NEW;
  END IF;
  IF NEW.role IS DISTINCT FROM OLD.role THEN
    RAISE EXCEPTION 'a member keeps their role' USING ERRCODE = '42501';
  END IF;
  IF NEW.admin IS DISTINCT FROM OLD.admin AND NOT lanzhou.is_admin(current_user) THEN
    RAISE EXCEPTION 'only an administrator makes administrators' USING ERRCODE = '42501';
  END IF;
  IF NEW.public_key IS DISTINCT FROM OLD.public_key THEN
    IF OLD.role <> current_user THEN
      RAISE EXCEPTION 'only the member publishes their key' USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM lanzhou.group_members WHERE role = OLD.role) THEN
      RAISE EXCEPTION 'group keys are sealed to the published key' USING ERRCODE = 'LZ002';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER members_written BEFORE INSERT OR UPDATE ON lanzhou.members
  FOR EACH ROW EXECUTE FUNCTION lanzhou.member_written();

-- Notifications, one per statement (and per 200 identifiers): every open window reads the rows again.
CREATE FUNCTION lanzhou.announce() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  ids text[];
  ordered text[];
  i integer;
BEGIN
  IF TG_TABLE_NAME = 'group_members' THEN
    IF TG_OP = 'DELETE' THEN
      SELECT array_agg(DISTINCT group_id) INTO ids FROM old_rows;
    ELSE
      SELECT array_agg(DISTINCT group_id) INTO ids FROM new_rows;
    END IF;
  ELSIF TG_OP = 'INSERT' THEN
    SELECT array_agg(id) INTO ids FROM new_rows;
  ELSIF TG_OP = 'DELETE' THEN
    SELECT array_agg(id) INTO ids FROM old_rows;
  ELSIF TG_TABLE_NAME = 'servers' THEN
    SELECT array_agg(n.id) FILTER (WHERE n.version <> o.version),
           array_agg(DISTINCT n.group_id) FILTER (WHERE n.version = o.version AND n.sort_id <> o.sort_id)
      INTO ids, ordered
      FROM new_rows n JOIN old_rows o ON o.id = n.id;
  ELSE
    SELECT array_agg(n.id) INTO ids FROM new_rows n JOIN old_rows o ON o.id = n.id WHERE n.version <> o.version;
  END IF;
  FOR i IN 1 .. coalesce(cardinality(ids), 0) BY 200 LOOP
    PERFORM pg_notify('lanzhou', TG_TABLE_NAME || ' ' || lower(TG_OP) || ' ' || array_to_string(ids[i:i + 199], ','));
  END LOOP;
  FOR i IN 1 .. coalesce(cardinality(ordered), 0) BY 200 LOOP
    PERFORM pg_notify('lanzhou', 'servers order ' || array_to_string(ordered[i:i + 199], ','));
  END LOOP;
  RETURN NULL;
END
$$;
CREATE TRIGGER servers_added AFTER INSERT ON lanzhou.servers
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER servers_changed AFTER UPDATE ON lanzhou.servers
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER servers_removed AFTER DELETE ON lanzhou.servers
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER groups_added AFTER INSERT ON lanzhou.groups
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER groups_changed AFTER UPDATE ON lanzhou.groups
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER groups_removed AFTER DELETE ON lanzhou.groups
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER group_members_added AFTER INSERT ON lanzhou.group_members
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();
CREATE TRIGGER group_members_removed AFTER DELETE ON lanzhou.group_members
  REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION lanzhou.announce();

-- Who sees what. Every table but group_members is under FORCE: its owner is a member like any other.
ALTER TABLE lanzhou.members ENABLE ROW LEVEL SECURITY;
ALTER TABLE lanzhou.members FORCE ROW LEVEL SECURITY;
CREATE POLICY members_read ON lanzhou.members FOR SELECT USING (true);
CREATE POLICY members_join ON lanzhou.members FOR INSERT WITH CHECK (role = current_user);
CREATE POLICY members_change ON lanzhou.members FOR UPDATE
  USING (role = current_user OR lanzhou.is_admin(current_user));

ALTER TABLE lanzhou.groups ENABLE ROW LEVEL SECURITY;
ALTER TABLE lanzhou.groups FORCE ROW LEVEL SECURITY;
CREATE POLICY groups_read ON lanzhou.groups FOR SELECT
  USING (id = ANY ((SELECT lanzhou.my_groups(current_user))::text[]));
CREATE POLICY groups_add ON lanzhou.groups FOR INSERT WITH CHECK (lanzhou.is_admin(current_user));
CREATE POLICY groups_change ON lanzhou.groups FOR UPDATE
  USING (lanzhou.is_admin(current_user) AND lanzhou.is_member(id, current_user));
CREATE POLICY groups_remove ON lanzhou.groups FOR DELETE
  USING (lanzhou.is_admin(current_user) AND lanzhou.is_member(id, current_user));

ALTER TABLE lanzhou.group_members ENABLE ROW LEVEL SECURITY;
CREATE POLICY group_members_read ON lanzhou.group_members FOR SELECT
  USING (role = current_user OR lanzhou.is_member(group_id, current_user));
-- An administrator who is in the group grants it; whoever makes a group is its first member.
CREATE POLICY group_members_grant ON lanzhou.group_members FOR INSERT
  WITH CHECK (lanzhou.is_admin(current_user)
              AND (lanzhou.is_member(group_id, current_user)
                   OR (role = current_user AND NOT lanzhou.group_has_members(group_id))));
CREATE POLICY group_members_rekey ON lanzhou.group_members FOR UPDATE
  USING (lanzhou.is_admin(current_user) AND lanzhou.is_member(group_id, current_user));
CREATE POLICY group_members_revoke ON lanzhou.group_members FOR DELETE
  USING (lanzhou.is_admin(current_user) AND lanzhou.is_member(group_id, current_user));

ALTER TABLE lanzhou.servers ENABLE ROW LEVEL SECURITY;
ALTER TABLE lanzhou.servers FORCE ROW LEVEL SECURITY;
CREATE POLICY servers_member ON lanzhou.servers FOR ALL
  USING (group_id = ANY ((SELECT lanzhou.my_groups(current_user))::text[]))
  WITH CHECK (group_id = ANY ((SELECT lanzhou.my_groups(current_user))::text[]));

-- Every role that may connect to the database may join; the policies above decide the rest.
GRANT SELECT ON lanzhou.schema_version TO PUBLIC;
GRANT USAGE ON SEQUENCE lanzhou.id_sequence TO PUBLIC;
GRANT SELECT, INSERT (role, public_key), UPDATE (public_key, admin) ON lanzhou.members TO PUBLIC;
GRANT SELECT, INSERT (id, name), UPDATE (name, key_version), DELETE ON lanzhou.groups TO PUBLIC;
GRANT SELECT, INSERT (group_id, role, sealed_key, key_version), UPDATE (sealed_key, key_version), DELETE
  ON lanzhou.group_members TO PUBLIC;
GRANT SELECT, INSERT (id, group_id, host_name, address, port, account, password, key_version, end_date, remark, sort_id),
  UPDATE (group_id, host_name, address, port, account, password, key_version, end_date, remark, sort_id), DELETE
  ON lanzhou.servers TO PUBLIC;
)sql";

}  // namespace

namespace TeamSchema {

// Only version 1 has a script; any other number gives an empty array. Upgrade asks only for
// versions from the stored one plus one up to Version, so a new version needs both a case here and
// a higher Version.
QByteArray Step(int version)
{
    // In StepOne an identifier is the milliseconds since a fixed offset, shifted left by 22 bits
    // and ORed with the sequence's low 22 bits. So 4194304 sequence values per millisecond stay
    // distinct, identifiers grow with time, and the CHECK allows 1 to 19 decimal digits. fold
    // lowers only ASCII letters, so the unique index makes "Web" and "WEB" one name while other
    // letters keep their case.
    switch (version) {
    // server_written bumps a server's version and author only when its fields change or when a new
    // password comes under the same key_version. Moving it in the list, or a new password with a
    // new key_version as a re-enciphering writes, keeps both. A non-empty password that is
    // inserted, changed or moved to another group must carry the group's current key_version, read
    // under a shared advisory lock on that group, or LZ001 is raised. An exclusive lock on the
    // same pair waits for these writes.
    case 1:
        // group_written keeps id and author and bumps version only on a new name, so a key_version
        // change alone sends no notification. member_written lets a joining role be an
        // administrator while no administrator exists, and refuses a new public key while group
        // keys are sealed to the old one (LZ002). announce names group ids for group_members. For
        // updated servers it sends changed ids and the groups of order-only moves apart, and 450
        // ids go out as 200, 200 and 50.
        return StepOne;
    // In StepOne the policies wrap my_groups in a scalar subquery, so its array is computed once
    // per statement, not once per row. group_members_grant lets an administrator add themselves to
    // a group with no members; every later grant needs an administrator already in the group.
    // Column grants let clients write only the listed columns, and the triggers set versions,
    // authors and dates themselves.
    default:
        return {};
    }
}

int StoredVersion(PgConnection& connection)
{
    // to_regclass gives NULL for a missing table instead of an error, so a fresh database reads as
    // version 0 without failing the caller's transaction.
    const PgResult table = connection.exec("SELECT to_regclass('lanzhou.schema_version') IS NOT NULL");
    if (!table.boolean(0, 0))
        return 0;
    const PgResult version = connection.exec("SELECT max(version) FROM lanzhou.schema_version");
    // max over no rows is NULL, which is read as 0.
    return version.isNull(0, 0) ? 0 : int(version.number(0, 0));
}

int Upgrade(PgConnection& connection, const QByteArray& publicKey)
{
    // One setup at a time, also from two machines at once.
    connection.exec("SELECT pg_advisory_xact_lock($1, 0)", {SetupLockClass});
    // Superusers and BYPASSRLS roles skip every policy, FORCE included, so such a role would see
    // every group. The check runs before anything is created.
    const PgResult role =
        connection.exec("SELECT rolsuper OR rolbypassrls FROM pg_catalog.pg_roles WHERE rolname = current_user");
    if (role.rows() == 1 && role.boolean(0, 0))
        throw std::runtime_error(
            QStringLiteral("请不要用超级用户或有 BYPASSRLS 权限的角色（%1）设置团队数据库：行级安全对它们不起作用，"
                           "它们能看到所有分组。请用拥有这个数据库的普通角色运行。")
                .arg(connection.user())
                .toStdString());
    // Read after the lock is held, so a second setup waiting on it sees the version the first one
    // committed and runs no step twice.
    const int found = StoredVersion(connection);
    // A newer schema is left untouched, because the throw comes before any step.
    if (found > Version)
        throw std::runtime_error(QStringLiteral("团队数据库的结构版本（%1）比这个程序新（%2），请先升级程序。")
                                     .arg(found)
                                     .arg(Version)
                                     .toStdString());
    // Steps run in ascending order, each building on the one before, and with found equal to
    // Version the loop runs nothing. From 0 it runs step 1, which also inserts the version row
    // holding 0.
    for (int version = found + 1; version <= Version; ++version)
        connection.execScript(Step(version));
    // The single row that step one inserted is set to Version only after the steps, in the same
    // transaction.
    if (found < Version)
        connection.exec("UPDATE lanzhou.schema_version SET version = $1", {Version});
    // This runs only on a new schema. The insert passes members_join because the role is
    // current_user, and member_written because no administrator exists yet. A public key that is
    // not 32 bytes fails the table's CHECK, and the statement errors.
    if (found == 0) {
        // The role that makes the team's tables is its first administrator, and has joined.
        connection.exec("INSERT INTO lanzhou.members (role, public_key, admin) VALUES (current_user, $1, true)",
                        {PgValue::Bytes(publicKey)});
    }
    // Returns the version found before, so 0 tells the caller the schema was just made.
    return found;
}

}  // namespace TeamSchema
