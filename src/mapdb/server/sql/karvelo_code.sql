CREATE FUNCTION karvelo_code(w integer) RETURNS bytea
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $code$
SELECT CASE
    WHEN w < 32 THEN substring(int4send(704 + w) FROM 3)
    WHEN w <= 64 THEN substring(int4send(w) FROM 4)
    WHEN w BETWEEN 91 AND 96 THEN substring(int4send(w - 26) FROM 4)
    WHEN w BETWEEN 123 AND 127 THEN substring(int4send(w - 52) FROM 4)
    WHEN w < 65536 THEN substring(int4send(((76 + (w >> 12)) << 16) | ((192 | ((w >> 6) & 63)) << 8)
                                           | (192 | (w & 63))) FROM 2)
    WHEN w < 2097152 THEN int4send(((92 + ((w - 65536) >> 18)) << 24) | ((192 | (((w - 65536) >> 12) & 63)) << 16)
                                   | ((192 | (((w - 65536) >> 6) & 63)) << 8) | (192 | ((w - 65536) & 63)))
    WHEN w < 2097152 + 32 THEN substring(int4send(96 + w - 2097152) FROM 4)
    WHEN w - 2097408 < 2048 THEN substring(int4send(((128 + ((w - 2097408) >> 6)) << 8)
                                                    | (192 | ((w - 2097408) & 63))) FROM 3)
    WHEN w - 2097408 < 65536 THEN substring(int4send(((160 + ((w - 2097408) >> 12)) << 16)
                                                     | ((192 | (((w - 2097408) >> 6) & 63)) << 8)
                                                     | (192 | ((w - 2097408) & 63))) FROM 2)
    ELSE substring(int8send(((176 + ((w - 2162944)::bigint >> 18)) << 24)
                            | ((192 | (((w - 2162944) >> 12) & 63)) << 16)
                            | ((192 | (((w - 2162944) >> 6) & 63)) << 8) | (192 | ((w - 2162944) & 63))) FROM 5)
END
$code$
