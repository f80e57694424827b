# Installs what Karvelo needs to build, run and test on Debian 12. Sourced by ./run and ./test.
KARVELO_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlcipher-dev libssl-dev zlib1g-dev
  mdbtools-dev libglib2.0-dev
  libosmium2-dev libprotozero-dev libexpat1-dev libbz2-dev libmapnik-dev osmium-tool
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fontconfig
  xvfb xauth libxcb1-dev
  poppler-utils cups cups-client cups-bsd printer-driver-cups-pdf
  postgresql-15 libpq-dev openssl
  lintian desktop-file-utils appstream man-db file
  libcpp-httplib-dev chromium chromium-driver python3-selenium
)

karvelo_install_deps() {
  local missing=()
  local p
  for p in "${KARVELO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

karvelo_jobs() { nproc 2>/dev/null || echo 2; }
