DO $paths$
DECLARE
    f text;
BEGIN
    FOREACH f IN ARRAY ARRAY[{{functions}}] LOOP
        EXECUTE format('ALTER FUNCTION %I.%s SET search_path = %I, pg_temp', current_schema(), f,
                       current_schema());
    END LOOP;
END
$paths$
