CREATE FUNCTION karvelo_trigram_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $trigrams$
DECLARE
    names text;
    emptied text[];
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        DELETE FROM konum_trigram_sayi;
        RETURN NULL;
    END IF;
    names := CASE TG_OP
        WHEN 'INSERT' THEN 'SELECT konad_fold, 1 FROM came'
        WHEN 'DELETE' THEN 'SELECT konad_fold, -1 FROM gone'
        ELSE 'SELECT konad_fold, 1 FROM came UNION ALL SELECT konad_fold, -1 FROM gone' END;
    EXECUTE 'WITH c AS (INSERT INTO konum_trigram_sayi AS t (trigram, sayi) '
        || 'SELECT u.r, sum(n.s) FROM (' || names || ') AS n(f, s), unnest(karvelo_trigrams(n.f)) AS u(r) '
        || 'GROUP BY u.r HAVING sum(n.s) <> 0 ORDER BY u.r '
        || 'ON CONFLICT (trigram) DO UPDATE SET sayi = t.sayi + excluded.sayi RETURNING trigram, sayi) '
        || 'SELECT array_agg(trigram) FROM c WHERE sayi <= 0' INTO emptied;
    IF emptied IS NOT NULL THEN
        DELETE FROM konum_trigram_sayi WHERE trigram = ANY (emptied) AND sayi <= 0;
    END IF;
    RETURN NULL;
END
$trigrams$
