# The Debian packages the build, the tests and the tools need; sourced by the scripts.
AMB_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config gettext git
  libgtest-dev libgmock-dev nlohmann-json3-dev libfmt-dev libicu-dev libplist-dev libssl-dev zlib1g-dev
  libcurl4-openssl-dev libglib2.0-dev libglib2.0-bin desktop-file-utils python3 openssl curl
  libavcodec-dev libavutil-dev libswscale-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-res0-dev libxext-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxtst-dev libatspi2.0-dev
  libxkbcommon-dev
  xvfb xauth openbox x11-xserver-utils dbus at-spi2-core python3-gi gir1.2-gtk-3.0
  qt6-base-dev qcoro-qt6-dev qt6-svg-dev qt6-image-formats-plugins libfontconfig-dev fonts-dejavu-core
  clang libclang-rt-14-dev lld llvm
)

# Installs whatever is missing; does nothing when everything is present.
amb_install_packages() {
  local missing=() p
  for p in "${AMB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
