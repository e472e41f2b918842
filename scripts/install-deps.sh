#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Quiet when everything is already there, so `make` stays readable.
# With --tests, also what only the tests need: the browser that shows the
# watch page. With --bench, also what only the benchmarks' peers need: VTK's
# readers in Python (bench/vtk_peer_load.py).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libdeflate-dev libcpp-httplib-dev zlib1g-dev
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libpng-dev libspng-dev
  libpugixml-dev libexodusii-dev libnetcdf-dev liblz4-dev liblzma-dev
  clang libclang-rt-14-dev
)
[ "${1:-}" = "--tests" ] && packages+=(chromium)
[ "${1:-}" = "--bench" ] && packages+=(python3-vtk9 python3-numpy)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
# Node.js may come from outside Debian; only its absence asks for the Debian one.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing missing packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
