CREATE FUNCTION {{name}}(t text) RETURNS text[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $runs$
SELECT ARRAY(
    SELECT DISTINCT pg_catalog.substr(t, i.n, l.k)
    FROM pg_catalog.generate_series(1, pg_catalog.char_length(t)) AS i(n), (VALUES {{lengths}}) AS l(k)
    WHERE (i.n OPERATOR(pg_catalog.+) l.k) OPERATOR(pg_catalog.<=)
          (pg_catalog.char_length(t) OPERATOR(pg_catalog.+) 1))
$runs$
