CREATE FUNCTION karvelo_fold(t text) RETURNS text
LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE AS $fold$
DECLARE
    k text := translate(t, {{keyFrom}}, {{keyTo}});
BEGIN
    IF octet_length(k) = char_length(k) THEN
        RETURN translate(k, {{codeFrom}}, {{foldTo}});
    END IF;
    PERFORM 1 FROM karvelo_char LIMIT 1;
    IF NOT FOUND THEN
        RAISE EXCEPTION '{{emptyTable}}';
    END IF;
    RETURN (SELECT string_agg(chr(coalesce(c.fold, u.cp)), '' ORDER BY u.n)
            {{characters}});
END
$fold$
