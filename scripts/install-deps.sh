#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need. Idempotent:
# packages already present are skipped, so repeated runs cost one dpkg query.
# With --bench it also installs what the benchmarks run beside Zephlane.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git ca-certificates openssl clang-format
  libcurl4-openssl-dev libssl-dev libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 python3 fonts-dejavu-core
  x11-utils
  libsecret-1-dev gnome-keyring libsecret-tools
  libglib2.0-dev libicu-dev zlib1g-dev zip unzip
  trayer
  xdotool xclip
  at-spi2-core
  libglib2.0-bin
  caddy
  libsodium-dev minisign
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libnghttp3-dev libgnutls28-dev ngtcp2-client ngtcp2-server
  # `make fuzz`: clang and its libFuzzer and sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

# The benchmarks' server and the clients Zephlane is compared with (`make bench`).
if [ "${1:-}" = "--bench" ]; then
  packages+=(nginx aria2 curl)
fi

# The page's toolchain needs Node.js 18 or newer with npm. Debian's own packages serve a
# plain system; a machine that already has a newer Node.js keeps it.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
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
