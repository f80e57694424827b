CREATE FUNCTION karvelo_bump_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $change$
BEGIN
    EXECUTE format('UPDATE %I.karvelo_change SET mark = mark + 1', TG_TABLE_SCHEMA);
    RETURN NULL;
END
$change$
