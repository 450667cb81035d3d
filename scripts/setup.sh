# Shared by scripts/test and scripts/run: installs the Debian packages the build, the tests and
# the demo need (only those missing), then configures and builds the tree.
# Sourced, not run.

VELDMARK_PACKAGES=(
  cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6-dev libqt6opengl6-dev
  libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
  libssl-dev libmbedtls-dev libcurl4-openssl-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  ffmpeg
  nlohmann-json3-dev libsqlite3-dev
  7zip python3 python3-cryptography openssl ca-certificates curl
  xvfb xauth x11-utils xdotool dbus-daemon nginx-light xdg-user-dirs desktop-file-utils
  fonts-roboto fonts-noto-core fonts-noto-cjk
  libxcb1-dev libxcb-xtest0-dev
)

veldmark_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
veldmark_build="${VELDMARK_BUILD_DIR:-$veldmark_root/build}"

veldmark_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

veldmark_install_packages() {
  local missing=()
  local pkg
  for pkg in "${VELDMARK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! veldmark_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    veldmark_as_root apt-get update -qq
    veldmark_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

veldmark_build_tree() {
  local generator=()
  [ -f "$veldmark_build/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$veldmark_root" -B "$veldmark_build" "${generator[@]}" "$@"
  cmake --build "$veldmark_build"
}
