#!/usr/bin/env bash
# Installs everything the project builds and tests with, from Debian packages.
# Runs as root without a terminal on a bare Debian 12; quick when all is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git python3
  # libraries
  libsqlite3-dev libicu-dev libgmime-3.0-dev nlohmann-json3-dev libcli11-dev zlib1g-dev
  libcurl4-openssl-dev libxml2-dev libssl-dev libjemalloc-dev
  # the wizard: Qt 6 Widgets (with the offscreen platform), SVG icons, a font without a desktop
  qt6-base-dev qt6-svg-dev libqt6svg6 fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # readers we did not write, used by the tests to check our output
  pst-utils pff-tools python3-pypff unrtf
  # node for pst-extractor, which the test build installs into the build folder with npm
  nodejs
)

# npm comes with some builds of nodejs (NodeSource's) and as a package of its own in Debian's.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
