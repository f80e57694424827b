#!/usr/bin/env bash
# Checks the Debian package as a user would meet it, without installing it: unpacks it into a scratch
# root and runs its postinst there (DPKG_ROOT), opens the sample atlas it wrote with the installed program
# (offscreen, a scratch home), asks each installed program for --help and --version, checks the programs'
# hardening, the licence's three statements and that the package is made again byte for byte, and runs
# lintian, desktop-file-validate and appstreamcli.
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
  od -An -tx1 -v "$root/$f" | tr -d ' \n' | grep -c "$private" >/dev/null ||
    fail "$f does not know the reader's private folder"
done
for f in usr/lib/systemd/system/karvelo-web.service usr/share/applications/example.mirsolvan.karvelo.desktop \
         usr/share/metainfo/example.mirsolvan.karvelo.metainfo.xml usr/share/doc/karvelo/copyright \
         usr/share/doc/karvelo/changelog.Debian.gz; do
  [ -f "$root/$f" ] || fail "$f is missing"
done
for size in 16 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/karvelo.png"
  file -b "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size," || fail "no ${size}x${size} icon"
done
# The Turkish manuals where a Turkish manual belongs, an English page of each in the default section.
for page in karvelo karvelo-atlas karvelo-import karvelo-bench karvelo-web; do
  [ -f "$root/usr/share/man/tr/man1/$page.1.gz" ] || fail "no Turkish manual page for $page"
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "no English manual page for $page"
done
# The sample atlas is written as the package is installed, never shipped (see packaging/postinst).
[ ! -e "$root/usr/share/karvelo/Krv.mdb" ] || fail "the package ships an encrypted sample atlas"
for script in postinst prerm; do
  [ -x "$scratch/control/$script" ] || fail "no $script"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libsqlcipher0 libpq5 libmdb3 libcpp-httplib0.11 fonts-dejavu-extra; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
pass "package contents"

# The installed program, in a home of its own, finds the package's atlas last and opens it for reading.
home="$scratch/home"
mkdir -p "$home"
# What dpkg runs as it installs: the postinst, in the scratch root, writes the sample atlas.
DPKG_ROOT="$root" sh "$scratch/control/postinst" configure >"$scratch/postinst.out" 2>&1 ||
  fail "postinst configure: $(cat "$scratch/postinst.out")"
[ -f "$root/usr/share/karvelo/Krv.mdb" ] && [ "$(stat -c %a "$root/usr/share/karvelo/Krv.mdb")" = 644 ] ||
  fail "postinst wrote no sample atlas readable by every user: $(cat "$scratch/postinst.out")"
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
# A bad option is a usage error, and the help says so.
run "$root/usr/bin/karvelo" --bogus >/dev/null 2>&1
status=$?
[ $status -eq 2 ] || fail "karvelo --bogus: exit status $status, not 2"
run "$root/usr/bin/karvelo" --help | grep -q "çıkış durumu 2" || fail "karvelo --help names no exit status 2"
pass "the installed program"

# --help prints the Turkish manual's synopsis and ends well; --version the package's version. The English
# page's synopsis names the same options (a page whose synopsis stands for its commands, COMMAND, names
# none of its own but --help and --version).
words() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }
synopsisOf() {
  MANWIDTH=250 man -E UTF-8 -l "$1" 2>/dev/null | col -bx | awk '/^SYNOPSIS/ {on = 1; next} /^[A-Z]/ {on = 0} on' | words
}
options() { grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' '; }
for program in karvelo karvelo-atlas karvelo-import karvelo-bench karvelo-web; do
  help="$(run "$root/usr/bin/$program" --help)"
  status=$?
  [ $status -eq 0 ] || fail "$program --help: exit status $status"
  synopsis="$(awk '/^Kullanım:/ && !on {on = 1; sub(/^Kullanım:/, ""); print; next} on && /^$/ {exit} on' <<<"$help" | words)"
  manual="$(synopsisOf "$root/usr/share/man/tr/man1/$program.1.gz")"
  [ -n "$synopsis" ] && [ "$synopsis" = "$manual" ] ||
    fail "$program: --help and the manual's synopsis differ:"$'\n'"  $synopsis"$'\n'"  $manual"
  english="$(synopsisOf "$root/usr/share/man/man1/$program.1.gz")"
  if grep -q COMMAND <<<"$english"; then
    [ "$(options <<<"$english")" = "--help --version " ] || fail "$program: the English synopsis: $english"
  else
    [ "$(options <<<"$english")" = "$(options <<<"$synopsis")" ] ||
      fail "$program: the English synopsis names other options:"$'\n'"  $synopsis"$'\n'"  $english"
  fi
  got="$(run "$root/usr/bin/$program" --version)"
  [ "$got" = "$program (Karvelo) $version" ] || fail "$program --version said: $got"
  for page in "tr/man1/$program.1.gz" "man1/$program.1.gz"; do
    grep -qx 'EXIT STATUS' <<<"$(MANWIDTH=80 man -E UTF-8 -l "$root/usr/share/man/$page" | col -bx)" ||
      fail "$page tells no exit status"
  done
done
pass "--help and --version"

# Built with Debian's flags: every program protects its stack, binds its libraries at start behind a
# read-only relocation table and is position-independent; the programs use glibc's checked functions
# (_FORTIFY_SOURCE); and every source of the reader of old files (which takes files from anywhere, and
# calls no checked function a binary would show) was compiled with dpkg-buildflags' flags.
for f in usr/bin/karvelo usr/bin/karvelo-atlas usr/bin/karvelo-import usr/bin/karvelo-bench \
         usr/bin/karvelo-web usr/lib/karvelo/karvelo-jetread usr/lib/karvelo/karvelo-osmread; do
  # Read whole first: grep -q ends early, and pipefail would count the writer's broken pipe.
  imports="$(nm -D --undefined-only "$root/$f")"
  grep -q ' __stack_chk_fail@' <<<"$imports" || fail "$f: no stack protector"
  [ "$f" != usr/bin/karvelo ] || grep -Eq ' __[a-z]+_chk@' <<<"$imports" || fail "$f: no fortified functions"
  dynamic="$(readelf -d "$root/$f")"
  grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$f: not bound at start (-z now)"
  headers="$(readelf -lhW "$root/$f")"
  grep -q GNU_RELRO <<<"$headers" || fail "$f: no read-only relocations (-z relro)"
  grep -q 'Type:.*DYN' <<<"$headers" || fail "$f: not position-independent"
done
if command -v dpkg-buildflags >/dev/null && [ -f "$build/compile_commands.json" ]; then
  flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  jetread="$(grep -o '"command": "[^"]*src/jetread/[^"]*"' "$build/compile_commands.json")"
  [ -n "$jetread" ] || fail "the reader's sources are not in $build/compile_commands.json"
  for flag in $flags; do
    case "$flag" in -ffile-prefix-map=*) continue ;; esac
    [ "$(grep -c -- " $flag " <<<"$jetread")" -eq "$(wc -l <<<"$jetread")" ] ||
      fail "a source of karvelo-jetread was compiled without $flag"
  done
else
  fail "no dpkg-buildflags or no $build/compile_commands.json to check the reader's flags against"
fi
pass "hardening"

# One licence, said alike: the copyright file (machine-readable, every licence named has its text), the
# AppStream data and the About box. Debian calls the MIT licence Expat.
copyright="$root/usr/share/doc/karvelo/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
named="$(awk '/^Files:/ {files = 1} /^$/ {files = 0} files && /^License:/ {print $2}' "$copyright" | sort -u)"
[ "$named" = "Expat" ] || fail "copyright names the licences: $named"
for licence in $named; do
  awk -v l="$licence" '$0 == "License: " l {text = 1; next} text && /^ / {n++} /^$/ {text = 0} END {exit n < 5}' \
    "$copyright" || fail "copyright holds no text of $licence"
done
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/example.mirsolvan.karvelo.metainfo.xml" ||
  fail "the AppStream data names another project licence"
about="$(printf 'MIT lisansıyla' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')"
od -An -tx1 -v "$root/usr/bin/karvelo" | tr -d ' \n' | grep -c "$about" >/dev/null || fail "the About box names no MIT licence"
pass "the licence"

# The package comes out the same when it is made again from the same build: dates, archives, contents.
again="$scratch/again"
if cpack --config "$build/CPackConfig.cmake" -B "$again" >"$scratch/cpack.out" 2>&1; then
  cmp "$deb" "$again/$(basename "$deb")" || fail "the package made again differs from $deb"
else
  fail "cpack could not make the package again: $(tail -3 "$scratch/cpack.out")"
fi
pass "reproducible"

# Removing the package takes the sample atlas its postinst wrote.
DPKG_ROOT="$root" sh "$scratch/control/prerm" remove || fail "prerm remove"
[ ! -e "$root/usr/share/karvelo/Krv.mdb" ] || fail "prerm left the sample atlas"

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
