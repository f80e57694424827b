CREATE FUNCTION karvelo_key(t text) RETURNS bytea
LANGUAGE plpgsql STABLE PARALLEL SAFE AS $key$
DECLARE
    k text := translate(t, {{keyFrom}}, {{keyTo}});
BEGIN
    IF t IS NULL THEN
        RETURN ''::bytea;
    END IF;
    IF octet_length(k) = char_length(k) THEN
        RETURN E'\\x01'::bytea || convert_to(k, 'UTF8');
    END IF;
    PERFORM 1 FROM karvelo_char LIMIT 1;
    IF NOT FOUND THEN
        RAISE EXCEPTION '{{emptyTable}}';
    END IF;
    RETURN E'\\x01'::bytea
        || (SELECT string_agg(karvelo_code(coalesce(c.weight, u.cp)), ''::bytea ORDER BY u.n)
            {{characters}});
END
$key$
