CREATE OR REPLACE FUNCTION karvelo_trigram_build() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER AS $build$
BEGIN
    LOCK TABLE konum IN SHARE ROW EXCLUSIVE MODE;
    DELETE FROM konum_trigram_sayi;
    INSERT INTO konum_trigram_sayi (trigram, sayi)
        SELECT u.r, count(*) FROM konum, unnest(karvelo_trigrams(konad_fold)) AS u(r) GROUP BY u.r;
END
$build$
