# Sets up a real print queue for the printing test: starts the print service when it is not running
# and makes a cups-pdf queue the default printer. Sourced by ./test; exports KARVELO_CUPS_QUEUE when the
# queue is ready. A machine whose own default printer is another one keeps it, and the test is skipped
# (unless running in CI).
karvelo_cups_queue() {
  local queue=KarveloPDF sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  command -v lpadmin >/dev/null 2>&1 || return 0
  if ! lpstat -r >/dev/null 2>&1; then
    $sudo mkdir -p /run/cups 2>/dev/null || true
    $sudo cupsd >/dev/null 2>&1 || return 0
    for _ in 1 2 3 4 5 6 7 8 9 10; do lpstat -r >/dev/null 2>&1 && break; sleep 1; done
  fi
  local current
  current="$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')"
  if [ -n "$current" ] && [ "$current" != "$queue" ] && [ "${CI:-}" != "true" ]; then
    echo "The default printer is $current: the real print-service test is skipped."
    return 0
  fi
  if ! lpstat -p "$queue" >/dev/null 2>&1; then
    $sudo lpadmin -p "$queue" -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd >/dev/null 2>&1 || return 0
  fi
  $sudo lpadmin -d "$queue" >/dev/null 2>&1 || return 0
  export KARVELO_CUPS_QUEUE="$queue"
}
