# A private PostgreSQL 15 primary with a streaming standby, for the bench's faults: each cluster in a
# temporary folder of its own, listening on a Unix socket there only. Desks reach them with libpq's
# multi-host form, "host=PRIMARY,STANDBY target_session_attrs=read-write", and so find whichever is the
# primary now.
#
#   bash scripts/pg-pair.sh start FILE      starts both; writes the desks' connection string (line 1),
#                                           the primary's folder (2), the standby's (3) to FILE
#   bash scripts/pg-pair.sh restart FILE    restarts the primary (pg_ctl restart -m fast)
#   bash scripts/pg-pair.sh failover FILE   stops the primary at once and promotes the standby
#   bash scripts/pg-pair.sh stop FILE       stops both and removes their folders and FILE
set -euo pipefail
source "$(dirname "$0")/pg-server.sh"

as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
options() {
  echo "-c listen_addresses='' -c unix_socket_directories='$1' -c fsync=off -c full_page_writes=off"
}

file="${2:?usage: pg-pair.sh start|restart|failover|stop FILE}"
case "$1" in
start)
  karvelo_pg_start_cluster
  primary="$KARVELO_PG_DIR"
  standby="$(mktemp -d /tmp/karvelo-pg-standby.XXXXXX)"
  chmod 755 "$standby"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$standby"
  # Commits wait for nothing: a change the primary confirmed may be missing on the standby it fails over
  # to, which is the case the desks must tell apart.
  "${as[@]}" "$KARVELO_PG_BIN/pg_basebackup" -h "$primary" -U postgres -D "$standby/data" -R -X stream \
    >"$standby/basebackup.log" 2>&1 || { cat "$standby/basebackup.log" >&2; exit 1; }
  "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w -t 60 \
    -o "$(options "$standby")" start >/dev/null </dev/null
  printf '%s\n%s\n%s\n' "host=$primary,$standby user=postgres dbname=postgres target_session_attrs=read-write" \
    "$primary" "$standby" >"$file"
  ;;
restart)
  primary="$(sed -n 2p "$file")"
  "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$primary/data" -l "$primary/server.log" -m fast -w -t 60 \
    restart >/dev/null </dev/null
  ;;
failover)
  primary="$(sed -n 2p "$file")"
  standby="$(sed -n 3p "$file")"
  "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$primary/data" -m immediate -w -t 60 stop >/dev/null </dev/null
  "${as[@]}" "$KARVELO_PG_BIN/pg_ctl" -D "$standby/data" -w -t 60 promote >/dev/null </dev/null
  ;;
stop)
  [ -f "$file" ] || exit 0
  karvelo_pg_stop_cluster "$(sed -n 3p "$file")"
  karvelo_pg_stop_cluster "$(sed -n 2p "$file")"
  rm -f "$file"
  ;;
*)
  echo "usage: pg-pair.sh start|restart|failover|stop FILE" >&2
  exit 2
  ;;
esac
