#!/usr/bin/env bash
# Checks the Debian package as a user would meet it, without installing it: unpacks it into a scratch
# root, opens the installed sample atlas with the installed program (offscreen, a scratch home), asks each
# installed program for --help and --version, and runs lintian, desktop-file-validate and appstreamcli.
#   tests/package/check-package.sh BUILD_FOLDER
# Exit status 0 when everything holds; every fault found is listed.
set -uo pipefail
build="${1:?usage: check-package.sh BUILD_FOLDER}"
shopt -s nullglob
debs=("$build"/karvelo_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: expected one karvelo_*.deb in $build, found ${#debs[@]}"
  exit 1
fi
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
version="${version%-*}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }
# A section passes when it found no fault of its own.
since=0
pass() {
  [ $faults -eq $since ] && echo "ok: $*"
  since=$faults
}

dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
dpkg-deb -e "$deb" "$scratch/control" || { echo "FAIL: dpkg-deb -e"; exit 1; }

# What a user needs is there, where Debian keeps it.
for f in usr/bin/karvelo usr/bin/karvelo-atlas usr/bin/karvelo-import usr/bin/karvelo-bench \
         usr/bin/karvelo-web usr/lib/karvelo/karvelo-jetread usr/lib/karvelo/karvelo-osmread; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is not an executable file"
done
[ ! -e "$root/usr/bin/karvelo-jetread" ] || fail "the reader of old files lies on the users' path"
# The programs that convert old files look for the reader in the private folder when it is not beside them.
# (The path is kept as UTF-16 text in the program.)
private="$(printf /usr/lib/karvelo | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')"
for f in usr/bin/karvelo usr/bin/karvelo-atlas usr/bin/karvelo-import; do
  od -An -tx1 -v "$root/$f" | tr -d ' \n' | grep -q "$private" ||
    fail "$f does not know the reader's private folder"
done
for f in usr/share/karvelo/Krv.mdb usr/lib/systemd/system/karvelo-web.service \
         usr/share/applications/example.mirsolvan.karvelo.desktop \
         usr/share/metainfo/example.mirsolvan.karvelo.metainfo.xml usr/share/doc/karvelo/copyright \
         usr/share/doc/karvelo/changelog.Debian.gz; do
  [ -f "$root/$f" ] || fail "$f is missing"
done
for size in 16 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/karvelo.png"
  file -b "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size," || fail "no ${size}x${size} icon"
done
for page in karvelo karvelo-atlas karvelo-import karvelo-bench karvelo-web; do
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libsqlcipher0 libpq5 libmdb3 libcpp-httplib0.11 fonts-dejavu-extra; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
pass "package contents"

# The installed program, in a home of its own, finds the package's atlas last and opens it for reading.
home="$scratch/home"
mkdir -p "$home"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$scratch" \
    XDG_DATA_DIRS="$root/usr/share" "$@"
}
expected="Atlas: $root/usr/share/karvelo/Krv.mdb (salt okunur)
Yerler: 2000; gösterilen pafta: 1500"
got="$(run "$root/usr/bin/karvelo" --check 2>"$scratch/check.err")"
status=$?
if [ $status -eq 0 ] && [ "$got" = "$expected" ]; then
  pass "karvelo --check opens the system atlas for reading"
else
  fail "karvelo --check (status $status) said:"$'\n'"$got"$'\n'"$(cat "$scratch/check.err")"
fi
# The README's writable copy for one desk wins over the system's.
mkdir -p "$home/.local/share/karvelo"
cp "$root/usr/share/karvelo/Krv.mdb" "$home/.local/share/karvelo/"
chmod u+w "$home/.local/share/karvelo/Krv.mdb"
got="$(run "$root/usr/bin/karvelo" --check 2>&1)"
[ "$(head -1 <<<"$got")" = "Atlas: $home/.local/share/karvelo/Krv.mdb" ] ||
  fail "the user's copy was not taken: $got"
rm -rf "$home/.local/share/karvelo"
# The web desk serves the package's atlas too, read-only, on a free loopback port.
# Started without the function, so that $! is the program itself (env execs it) and the kill reaches it.
env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$scratch" XDG_DATA_DIRS="$root/usr/share" \
  "$root/usr/bin/karvelo-web" --listen 127.0.0.1:0 2>"$scratch/web.err" &
web=$!
for _ in $(seq 100); do grep -q "adresinde" "$scratch/web.err" && break; sleep 0.1; done
port="$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/web.err")"
answer=""
if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
  printf 'GET /api/liste?harf=*&adet=0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' >&3
  answer="$(cat <&3)"
  exec 3<&-
fi
kill "$web"; wait "$web" 2>/dev/null
grep -q '"etiket":"2000 ADET KAYIT"' <<<"$answer" ||
  fail "karvelo-web did not serve the system atlas: $(cat "$scratch/web.err") $answer"
grep -q "$root/usr/share/karvelo/Krv.mdb" "$scratch/web.err" || fail "karvelo-web opened another atlas"
# Nothing the package installed was changed by the program.
(cd "$root" && md5sum --quiet -c "$scratch/control/md5sums") || fail "an installed file changed"
pass "the installed program"

# --help prints the manual's synopsis and ends well; --version the package's version.
words() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }
for program in karvelo karvelo-atlas karvelo-import karvelo-bench karvelo-web; do
  help="$(run "$root/usr/bin/$program" --help)"
  status=$?
  [ $status -eq 0 ] || fail "$program --help: exit status $status"
  synopsis="$(awk '/^Kullanım:/ && !on {on = 1; sub(/^Kullanım:/, ""); print; next} on && /^$/ {exit} on' <<<"$help" | words)"
  manual="$(MANWIDTH=250 man -E UTF-8 -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null | col -bx |
    awk '/^SYNOPSIS/ {on = 1; next} /^[A-Z]/ {on = 0} on' | words)"
  [ -n "$synopsis" ] && [ "$synopsis" = "$manual" ] ||
    fail "$program: --help and the manual's synopsis differ:"$'\n'"  $synopsis"$'\n'"  $manual"
  got="$(run "$root/usr/bin/$program" --version)"
  [ "$got" = "$program (Karvelo) $version" ] || fail "$program --version said: $got"
  grep -qx 'EXIT STATUS' <<<"$(MANWIDTH=80 man -E UTF-8 -l "$root/usr/share/man/man1/$program.1.gz" | col -bx)" ||
    fail "$program's manual tells no exit status"
done
pass "--help and --version"

# The three validators.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian"
desktop-file-validate "$root/usr/share/applications/example.mirsolvan.karvelo.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.mirsolvan.karvelo.metainfo.xml" ||
  fail "appstreamcli validate"

if [ $faults -ne 0 ]; then
  echo "$faults fault(s) in $deb"
  exit 1
fi
echo "The package holds: $deb"
