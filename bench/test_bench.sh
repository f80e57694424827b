#!/usr/bin/env bash
# The bench as a user starts it: a usage error, a run with a password set, and its working folder.
#   test_bench.sh KARVELO_BENCH
set -uo pipefail
bench="${1:?usage: test_bench.sh KARVELO_BENCH}"
scratch="$(mktemp -d)"
trap 'chmod -R u+rwx "$scratch"; rm -rf "$scratch"' EXIT
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }

# A home of its own: the settings (with a password) and the cache the bench keeps its atlases in.
run() {
  env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$bench" "$@"
}
setPassword() {
  mkdir -p "$scratch/config/Mirsolvan"
  printf '[database]\npassword=%s\n' "$1" >"$scratch/config/Mirsolvan/Karvelo.conf"
}
short=(--places 2000 --runs 1 --scenarios letter-filter)

# Usage errors: exit status 2 and a word on what was wrong, before anything is written.
for bad in "--bogus" "--runs" "--runs x" "--places 0" "--quick --folder" "--desks 2 --bogus 1"; do
  # shellcheck disable=SC2086
  run $bad >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ $status -eq 2 ] || fail "karvelo-bench $bad: exit status $status, not 2"
  [ -s "$scratch/err" ] || fail "karvelo-bench $bad said nothing on the error stream"
done
[ ! -e "$scratch/cache/karvelo-bench" ] || fail "a usage error wrote the working folder"

# With a password set, the sample is written with it and the windows open it (this crashed).
setPassword "gizli, parola"
run "${short[@]}" >"$scratch/out" 2>"$scratch/err"
status=$?
[ $status -eq 0 ] || fail "a run with a password: exit status $status: $(tail -3 "$scratch/err")"
grep -q '^scenario=letter-filter places=2000 ' "$scratch/out" || fail "no letter filter figure: $(cat "$scratch/out")"
grep -q "gizli" "$scratch/out" "$scratch/err" && fail "the password was printed"
folder="$scratch/cache/karvelo-bench"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not the user's alone: $(stat -c %a "$folder")"
[ "$(stat -c %a "$folder/2000")" = 700 ] || fail "$folder/2000 is not the user's alone"
[ -f "$folder/2000/Krv.mdb" ] || fail "no kept atlas in $folder/2000"

# Another password: the kept atlas no longer opens, and is written again with it.
setPassword "yeni parola"
run "${short[@]}" >"$scratch/out" 2>"$scratch/err"
status=$?
[ $status -eq 0 ] || fail "a run after the password changed: exit status $status: $(tail -3 "$scratch/err")"
grep -q "yeniden yazılıyor" "$scratch/err" || fail "the atlas of the old password was not written again"

# An atlas the bench did not make is never opened: a link where its atlas would lie, a folder others write.
given="$scratch/given"
mkdir -p "$given/2000"
chmod 700 "$given" "$given/2000"
ln -s "$folder/2000/Krv.mdb" "$given/2000/Krv.mdb"
run "${short[@]}" --folder "$given" >"$scratch/out" 2>"$scratch/err"
status=$?
[ $status -eq 1 ] && grep -q "kullanılmaz" "$scratch/err" || fail "a linked atlas was taken (status $status)"
rm "$given/2000/Krv.mdb"
chmod 770 "$given/2000"
run "${short[@]}" --folder "$given" >"$scratch/out" 2>"$scratch/err"
status=$?
[ $status -eq 1 ] && grep -q "başkaları da yazabilir" "$scratch/err" || fail "a folder others write to was taken"
[ ! -e "$given/2000/Krv.mdb" ] || fail "an atlas was written into a folder others write to"

[ $faults -eq 0 ] && echo "karvelo-bench: usage errors, a password, its working folder hold"
exit $((faults != 0))
