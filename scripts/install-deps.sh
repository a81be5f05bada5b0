#!/usr/bin/env bash
# Installs the Debian packages one entry point needs, and only those. Idempotent: packages already
# present are skipped, so repeated runs cost one dpkg query.
#   install-deps.sh run     building and running the app (`make run`)
#   install-deps.sh test    that, and what the tests build with and start (`make test`)
#   install-deps.sh bench   that, and the programs the benchmarks compare against (`make bench`)
#   install-deps.sh fuzz    the app's build, and clang with its libFuzzer runtime (`make fuzz`)
#   install-deps.sh format  clang-format (`make format`)
set -euo pipefail

mode=${1:-test}

# Building and running the app: the compilers, the libraries it links, a font for the page.
run_packages=(
  build-essential cmake ninja-build ccache lld pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev libsqlite3-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libfontconfig-dev
  libsecret-1-dev libglib2.0-dev libicu-dev zlib1g-dev libsodium-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libnghttp3-dev libgnutls28-dev
  fonts-dejavu-core
)

# The tests: gtest and the fake server's HTTP library; the window under Xvfb through WebKitWebDriver
# with a tray host, input and clipboard tools and AT-SPI; a Secret Service, and the prompter library
# a stand-in for its password prompt is built on; the servers and peers they start (Caddy,
# gtlsserver and gtlsclient, openssl for the test CA, minisign, zip readers); patchelf, for update
# packages of a build that needs a library the machine lacks.
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 python3 x11-utils
  gnome-keyring libgcr-3-dev libsecret-tools libglib2.0-bin at-spi2-core
  trayer xdotool xclip
  caddy openssl minisign ngtcp2-client ngtcp2-server zip unzip patchelf
)

packages=()
case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  # The benchmarks' server and the clients Zephlane is compared with.
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" nginx aria2 curl) ;;
  fuzz) packages=("${run_packages[@]}" clang-14 libclang-rt-14-dev) ;;
  format) packages=(clang-format) ;;
  *)
    echo "usage: $0 run|test|bench|fuzz|format" >&2
    exit 2
    ;;
esac

# The page's toolchain needs Node.js 18 or newer with npm. Debian's own packages serve a plain
# system; a machine that already has a newer Node.js keeps it.
if [ "$mode" != format ]; then
  if ! command -v node >/dev/null 2>&1; then
    packages+=(nodejs npm)
  elif ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
