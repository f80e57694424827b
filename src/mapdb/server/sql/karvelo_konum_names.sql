CREATE FUNCTION karvelo_konum_names() RETURNS trigger
LANGUAGE plpgsql AS $names$
DECLARE
    k text;
BEGIN
    IF NEW.konad IS NULL THEN
        NEW.konad_key := ''::bytea;
        NEW.konad_fold := NULL;
        NEW.konad_fold_short := NULL;
        RETURN NEW;
    END IF;
    k := translate(NEW.konad, {{keyFrom}}, {{keyTo}});
    IF octet_length(k) = char_length(k) THEN
        NEW.konad_key := E'\\x01'::bytea || convert_to(k, 'UTF8');
        NEW.konad_fold := translate(k, {{codeFrom}}, {{foldTo}});
    ELSE
        -- A name written by plain SQL is kept composed, as the program writes names (normalizedName),
        -- so that an İ written as I and a dot above is found by typing İ.
        IF pg_catalog.current_setting('server_encoding') = 'UTF8' THEN
            NEW.konad := pg_catalog.normalize(NEW.konad, 'NFC');
        END IF;
        EXECUTE format('SELECT %I.karvelo_key($1), %I.karvelo_fold($1)', TG_TABLE_SCHEMA, TG_TABLE_SCHEMA)
            INTO NEW.konad_key, NEW.konad_fold USING NEW.konad;
    END IF;
    NEW.konad_fold_short := CASE WHEN octet_length(NEW.konad_fold) <= {{shortFoldBytes}} THEN NEW.konad_fold END;
    RETURN NEW;
END
$names$
