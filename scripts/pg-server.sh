# A private PostgreSQL 15 server for the tests: a fresh cluster in a temporary folder, listening on a
# Unix socket in that folder only (no TCP), run as the postgres user when we are root (the server refuses
# root).
#
# Sourced (by ./test): karvelo_pg_server starts one, exports KARVELO_TEST_PG (a libpq connection string
# for the superuser) and stops and removes it when the shell exits; karvelo_pg_stop stops it earlier.
#
# Run (by ctest's fixture, so that a plain ctest finds a server too):
#   bash scripts/pg-server.sh start FILE   starts one and writes its connection string (first line) and
#                                          folder (second line) to FILE; with KARVELO_TEST_PG already set
#                                          it starts nothing, since the tests use that server
#   bash scripts/pg-server.sh stop FILE    stops the server FILE names and removes FILE
KARVELO_PG_BIN=/usr/lib/postgresql/15/bin

# Starts the cluster; sets KARVELO_PG_DIR and exports KARVELO_TEST_PG.
karvelo_pg_start_cluster() {
  [ -x "$KARVELO_PG_BIN/initdb" ] || { echo "PostgreSQL 15 is not installed (scripts/deps.sh)" >&2; return 1; }
  local dir
  dir="$(mktemp -d /tmp/karvelo-pg.XXXXXX)" || return 1
  chmod 755 "$dir"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$dir"
    as=(runuser -u postgres --)
  fi
  if ! "${as[@]}" "$KARVELO_PG_BIN/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 \
    --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf "$dir"
    return 1
  fi
  # Every role signs in without a password but one, karvelo_parolali, which the tests of passwords make:
  # the server asks it for one, as a real server asks every desk.
  { echo "local all karvelo_parolali scram-sha-256"; cat "$dir/data/pg_hba.conf"; } >"$dir/pg_hba.conf.new" &&
    "${as[@]}" cp "$dir/pg_hba.conf.new" "$dir/data/pg_hba.conf" && rm -f "$dir/pg_hba.conf.new"
  # Durability is not what the tests are about: without fsync the suite runs at memory speed.
  if ! "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c full_page_writes=off -c synchronous_commit=off" \
    start >/dev/null </dev/null; then
    cat "$dir/server.log" >&2
    rm -rf "$dir"
    return 1
  fi
  KARVELO_PG_DIR="$dir"
  export KARVELO_TEST_PG="host=$dir user=postgres dbname=postgres"
}

# Stops the cluster in the folder given (default: the one this shell started) and removes the folder.
karvelo_pg_stop_cluster() {
  local dir="$1"
  [ -n "$dir" ] && [ -d "$dir/data" ] || return 0
  local as=()
  [ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
  "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 </dev/null || true
  rm -rf "$dir"
}

karvelo_pg_server() {
  karvelo_pg_start_cluster || return 1
  trap karvelo_pg_stop EXIT
}

karvelo_pg_stop() {
  karvelo_pg_stop_cluster "${KARVELO_PG_DIR:-}"
  KARVELO_PG_DIR=""
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  file="${2:?usage: pg-server.sh start|stop FILE}"
  case "$1" in
  start)
    # A server a run that was stopped half-way left behind goes first.
    [ -f "$file" ] && karvelo_pg_stop_cluster "$(sed -n 2p "$file")"
    rm -f "$file"
    if [ -n "${KARVELO_TEST_PG:-}" ]; then
      echo "The tests use the server of KARVELO_TEST_PG."
      exit 0
    fi
    karvelo_pg_start_cluster || exit 1
    printf '%s\n%s\n' "$KARVELO_TEST_PG" "$KARVELO_PG_DIR" >"$file.tmp" && mv "$file.tmp" "$file"
    echo "Test server: $KARVELO_TEST_PG"
    ;;
  stop)
    [ -f "$file" ] && karvelo_pg_stop_cluster "$(sed -n 2p "$file")"
    rm -f "$file"
    ;;
  *)
    echo "usage: pg-server.sh start|stop FILE" >&2
    exit 2
    ;;
  esac
fi
