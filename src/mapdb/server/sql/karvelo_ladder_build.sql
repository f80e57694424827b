CREATE OR REPLACE FUNCTION karvelo_ladder_build() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER AS $build$
DECLARE
    step bigint;
BEGIN
    LOCK TABLE konum IN SHARE ROW EXCLUSIVE MODE;
    LOCK TABLE konum_basamak IN SHARE ROW EXCLUSIVE MODE;
    DELETE FROM konum_basamak;
    SELECT greatest({{ladderStep}}, (count(*) + 4095) / 4096) INTO step FROM konum;
    INSERT INTO karvelo_info (name, value) VALUES ('ladder_step', step)
        ON CONFLICT (name) DO UPDATE SET value = excluded.value;
    INSERT INTO konum_basamak (id, ad_key, sayi)
        SELECT row_number() OVER (ORDER BY k), k, 0 FROM (
            SELECT ''::bytea AS k
            UNION
            SELECT konad_key FROM (SELECT konad_key, row_number() OVER (ORDER BY konad_key) AS n FROM konum) o
                WHERE mod(o.n, step) = 0) s;
    UPDATE konum_basamak b SET sayi = CASE WHEN r.next IS NULL
            THEN (SELECT count(*) FROM konum WHERE konad_key >= r.ad_key)
            ELSE (SELECT count(*) FROM konum WHERE konad_key >= r.ad_key AND konad_key < r.next) END
        FROM (SELECT id, ad_key, lead(ad_key) OVER (ORDER BY ad_key) AS next FROM konum_basamak) r
        WHERE b.id = r.id;
END
$build$
