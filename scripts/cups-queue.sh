# Sets up a real print queue for the printing test: starts the print service when it is not running
# and makes a cups-pdf queue the default printer. Sourced by ./test; exports KARVELO_CUPS_QUEUE when the
# queue is ready, and KARVELO_CUPS_PDF_DIR, the folder cups-pdf writes this user's jobs to. A machine
# whose own default printer is another one keeps it, and the test is skipped. In CI (CI=true) the queue
# is required, as the test server is: any step that fails ends the run with a message saying which.
karvelo_cups_unready() {
  if [ "${CI:-}" = "true" ]; then
    echo "Print queue for the tests not set up: $1." >&2
    return 1
  fi
  echo "Print queue for the tests not set up ($1): the real print-service test is skipped."
}

# lpstat -r says whether the scheduler runs, but ends with 0 either way.
karvelo_cups_running() {
  LC_ALL=C lpstat -r 2>/dev/null | grep -qx "scheduler is running"
}

karvelo_cups_queue() {
  local queue=KarveloPDF sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  command -v lpadmin >/dev/null 2>&1 || { karvelo_cups_unready "lpadmin is not installed"; return; }
  if ! karvelo_cups_running; then
    $sudo mkdir -p /run/cups 2>/dev/null || true
    $sudo cupsd >/dev/null 2>&1 || { karvelo_cups_unready "the print service (cupsd) did not start"; return; }
    for _ in $(seq 30); do karvelo_cups_running && break; sleep 1; done
    karvelo_cups_running || { karvelo_cups_unready "the print service does not answer"; return; }
  fi
  local current
  current="$(LC_ALL=C lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')"
  # A cups-pdf queue as the default is no choice of the user's: installing cups-pdf makes its own queue
  # PDF the default when there is none. Any other default printer is the machine's own.
  if [ -n "$current" ] && [ "$current" != "$queue" ] && [ "${CI:-}" != "true" ] &&
    ! LC_ALL=C lpstat -v "$current" 2>/dev/null | grep -q ': cups-pdf:/'; then
    echo "The default printer is $current: the real print-service test is skipped."
    return 0
  fi
  if ! lpstat -p "$queue" >/dev/null 2>&1; then
    # The PPD by its file: naming the model makes the scheduler list every driver first, which on a
    # fresh, busy machine can outlast lpadmin's wait. A scheduler that has only just started may still
    # refuse; it is asked again a few times before the run gives up, with its own words.
    local ppd=(-m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd) why=""
    [ -r /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ] && ppd=(-P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd)
    for _ in 1 2 3 4 5; do
      why="$($sudo lpadmin -p "$queue" -E -v cups-pdf:/ "${ppd[@]}" 2>&1 >/dev/null)" && lpstat -p "$queue" >/dev/null 2>&1 && break
      sleep 2
    done
    lpstat -p "$queue" >/dev/null 2>&1 ||
      { karvelo_cups_unready "the cups-pdf queue $queue could not be made: ${why:-no reason given}"; return; }
  fi
  $sudo lpadmin -d "$queue" >/dev/null 2>&1 ||
    { karvelo_cups_unready "$queue could not be made the default printer"; return; }
  # The scheduler's default alone is not what a program of this user is given: a default in the user's
  # own lpoptions (~/.cups/lpoptions; root's is /etc/cups/lpoptions) wins over it, and LPDEST or PRINTER
  # over both. The user's default is set too, and the queue is taken only once lpstat, which asks as the
  # program does, names it.
  lpoptions -d "$queue" >/dev/null 2>&1 ||
    { karvelo_cups_unready "$queue could not be made this user's default printer"; return; }
  for _ in $(seq 30); do
    current="$(LC_ALL=C lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')"
    [ "$current" = "$queue" ] && break
    sleep 1
  done
  [ "$current" = "$queue" ] ||
    { karvelo_cups_unready "the default printer stays ${current:-unset}, not $queue (LPDEST or PRINTER?)"; return; }
  # Where cups-pdf puts a job of this user (its Out setting, ${HOME}/PDF unless changed).
  local out
  out="$(sed -n 's/^Out[[:space:]]\{1,\}//p' /etc/cups/cups-pdf.conf 2>/dev/null | tail -n 1)"
  out="${out:-\$\{HOME\}/PDF}"
  export KARVELO_CUPS_PDF_DIR="${out//\$\{HOME\}/$HOME}"
  export KARVELO_CUPS_QUEUE="$queue"
}
