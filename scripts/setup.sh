# Shared by scripts/test and scripts/run: installs the Debian packages the build, the tests and
# the demo need (only those missing), then configures and builds the tree.
# Sourced, not run.

VELDMARK_PACKAGES=(
  cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6opengl6-dev
  libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
  libssl-dev libmbedtls-dev libcurl4-openssl-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  ffmpeg
  nlohmann-json3-dev libsqlite3-dev
  7zip python3 python3-cryptography openssl ca-certificates curl
  xvfb xauth x11-utils xdotool dbus-daemon nginx-light xdg-user-dirs openbox picom
  desktop-file-utils strace
  fonts-roboto fonts-noto-core fonts-noto-cjk
  libxcb1-dev libxcb-xtest0-dev libxcb-xfixes0-dev
)

veldmark_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
veldmark_build="${VELDMARK_BUILD_DIR:-$veldmark_root/build}"

veldmark_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Not root and no sudo: as root, run: $*" >&2
    return 1
  fi
}

# The names installed packages answer to, one a line: each installed package's own name and
# the virtual names it provides, the way apt counts a dependency as met.
veldmark_installed_names() {
  dpkg-query -W -f='${db:Status-Status} ${Package},${Provides}\n' 2>/dev/null |
    sed -n 's/^installed //p' | tr ',' '\n' | sed 's/([^)]*)//; s/:[a-z0-9]*$//; s/^ *//; s/ *$//' | LC_ALL=C sort -u
}

# The listed packages that are not installed, one a line.
veldmark_missing_packages() {
  printf '%s\n' "${VELDMARK_PACKAGES[@]}" | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(veldmark_installed_names)
}

veldmark_install_packages() {
  local missing=()
  mapfile -t missing < <(veldmark_missing_packages)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! veldmark_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    veldmark_as_root apt-get update -qq
    veldmark_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The installer's payload of a test and demo build is packed at 7-Zip's fastest level: no test
# looks at its ratio, and level 5 made it the longest single step of a build.
veldmark_build_tree() {
  local generator=()
  [ -f "$veldmark_build/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$veldmark_root" -B "$veldmark_build" "${generator[@]}" -DVELDMARK_PAYLOAD_COMPRESSION=1 "$@"
  cmake --build "$veldmark_build"
}
