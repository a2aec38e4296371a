#!/usr/bin/env bash
# Installs the Debian packages that a use of this checkout needs, only those that are missing:
#   scripts/install-deps.sh demo   the programs and the examples (make demo)
#   scripts/install-deps.sh test   also the tests, the dialog and the benchmarks (make test)
#   scripts/install-deps.sh ci     also what CI alone runs: clang, its sanitizer runtime and
#                                  clang-format, the package tools and lintian
# The npm packages (three.js for the viewer; the glTF validator and the browser driver for the
# tests) are not installed here: the build installs them into its own tree with `npm ci`,
# exactly as web/package-lock.json pins them.
set -euo pipefail
cd "$(dirname "$0")/.."
use=${1:-test}

demo=(cmake ninja-build g++ make ccache libpng-dev libcli11-dev nlohmann-json3-dev
      libtinygltf-dev libgdal-dev libmeshoptimizer-dev libcpp-httplib-dev pkgconf)
test=("${demo[@]}" libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev chromium strace
      man-db desktop-file-utils)
ci=("${test[@]}" clang clang-format libclang-rt-dev dpkg-dev lintian)
case $use in
  demo) packages=("${demo[@]}") ;;
  test) packages=("${test[@]}") ;;
  ci) packages=("${ci[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [demo|test|ci]" >&2; exit 2 ;;
esac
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
    "${missing[@]}" >/dev/null
fi
