#!/usr/bin/env bash
# Installs what the build needs, only what is missing: the Debian packages, then the pinned
# npm packages of web/ (three.js for the viewer, the glTF validator and the browser driver
# for the tests), which `npm ci` installs exactly as web/package-lock.json lists them.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libcli11-dev nlohmann-json3-dev libtinygltf-dev libgdal-dev qt6-base-dev clang clang-format
          libclang-rt-dev xvfb xauth dpkg-dev file man-db desktop-file-utils chromium)
# Node.js and npm from Debian unless a node with its npm is there already.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# npm ci empties node_modules first, so it runs only when the lock file changed since.
stamp=web/node_modules/.dunecast-lock.sha256
wanted=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  echo "Installing the npm packages of web/"
  (cd web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$wanted" > "$stamp"
fi
