CREATE FUNCTION karvelo_gaps(t text) RETURNS text[]
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $gaps$
SELECT ARRAY(
    SELECT g.k
    FROM pg_catalog.generate_series(1, pg_catalog.char_length(t) OPERATOR(pg_catalog.-) 2) AS i(n),
         LATERAL (VALUES
             (pg_catalog.substr(t, i.n, 3)),
             (pg_catalog.substr(t, i.n, 1) OPERATOR(pg_catalog.||) pg_catalog.chr(1)
                  OPERATOR(pg_catalog.||) pg_catalog.substr(t, i.n OPERATOR(pg_catalog.+) 2, 2)),
             (pg_catalog.substr(t, i.n, 2) OPERATOR(pg_catalog.||) pg_catalog.chr(1)
                  OPERATOR(pg_catalog.||) pg_catalog.substr(t, i.n OPERATOR(pg_catalog.+) 3, 1))) AS g(k))
$gaps$
