CREATE OR REPLACE FUNCTION karvelo_ladder_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $ladder$
DECLARE
    bound bigint;
    crowded bytea[];
    rung bigint;
    from_key bytea;
    places bigint;
    next_id bigint;
    next_key bytea;
    middle bytea;
    below_middle bigint;
BEGIN
    LOCK TABLE konum_basamak IN SHARE ROW EXCLUSIVE MODE;
    IF TG_OP = 'TRUNCATE' THEN
        UPDATE konum_basamak SET sayi = 0;
        RETURN NULL;
    END IF;
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        UPDATE konum_basamak b SET sayi = b.sayi - c.n
            FROM (SELECT {{oldRung}} AS id, count(*) AS n FROM gone o GROUP BY 1) c WHERE b.id = c.id;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN NULL;
    END IF;
    bound := 4 * coalesce((SELECT value FROM karvelo_info WHERE name = 'ladder_step'), {{ladderStep}});
    -- The crowded rungs by their first keys, which a numbering anew leaves as they are.
    WITH u AS (UPDATE konum_basamak b SET sayi = b.sayi + c.n
            FROM (SELECT {{newRung}} AS id, count(*) AS n FROM came n GROUP BY 1) c WHERE b.id = c.id
            RETURNING b.ad_key, b.sayi)
        SELECT array_agg(ad_key) INTO crowded FROM u WHERE sayi > bound;
    WHILE cardinality(crowded) > 0 LOOP
        from_key := crowded[1];
        crowded := crowded[2:];
        SELECT id, sayi INTO rung, places FROM konum_basamak WHERE ad_key = from_key;
        CONTINUE WHEN places <= bound;
        SELECT id, ad_key INTO next_id, next_key FROM konum_basamak WHERE ad_key > from_key
            ORDER BY ad_key LIMIT 1;
        -- Every key but the empty one starts with 01: FF is above them all.
        next_key := coalesce(next_key, E'\\xff'::bytea);
        middle := (SELECT konad_key FROM konum WHERE konad_key >= from_key AND konad_key < next_key
                   ORDER BY konad_key OFFSET places / 2 LIMIT 1);
        IF middle IS NULL OR middle = from_key THEN
            middle := (SELECT min(konad_key) FROM konum WHERE konad_key > from_key AND konad_key < next_key);
        END IF;
        -- A rung of one name cannot be split: a rung starts where a name starts.
        CONTINUE WHEN middle IS NULL;
        below_middle := (SELECT count(*) FROM konum WHERE konad_key >= from_key AND konad_key < middle);
        IF next_id IS NOT NULL AND next_id - rung < 2 THEN
            UPDATE konum_basamak b SET id = -r.n * 1048576
                FROM (SELECT id, row_number() OVER (ORDER BY ad_key) AS n FROM konum_basamak) r
                WHERE b.id = r.id;
            UPDATE konum_basamak SET id = -id;
            SELECT id INTO rung FROM konum_basamak WHERE ad_key = from_key;
            SELECT id INTO next_id FROM konum_basamak WHERE ad_key > from_key ORDER BY ad_key LIMIT 1;
        END IF;
        next_id := coalesce(next_id, rung + 2097152);
        UPDATE konum_basamak SET sayi = below_middle WHERE id = rung;
        INSERT INTO konum_basamak (id, ad_key, sayi) VALUES (rung + (next_id - rung) / 2, middle,
            places - below_middle);
        crowded := crowded || from_key || middle;
    END LOOP;
    RETURN NULL;
END
$ladder$
