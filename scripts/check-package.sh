#!/usr/bin/env bash
# Builds the Debian package (make package), checks what it holds, installs it into a scratch
# root with dpkg and runs what was installed there.
#   scripts/check-package.sh [PACKAGE.deb]   (default: make package, then ./dunecast_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -ge 1 ]]; then
  deb=$1
else
  make package
  deb=$(ls -t dunecast_*.deb | head -n 1)
fi
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "dunecast_${version}_${arch}.deb" ]] ||
  { echo "check-package: $deb is not named dunecast_${version}_${arch}.deb" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libpng* && $depends == *libgdal* ]] ||
  { echo "check-package: Depends looks wrong: $depends" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(./usr/bin/dunecast ./usr/lib/dunecast/dunecast-gdal.so ./usr/share/man/man1/dunecast.1.gz
          ./usr/share/bash-completion/completions/dunecast ./usr/share/doc/dunecast/copyright
          ./usr/share/doc/dunecast/README.md)
if grep -qx './usr/bin/dunecast-gui' <<<"$contents"; then
  expected+=(./usr/share/man/man1/dunecast-gui.1.gz ./usr/share/applications/dunecast-gui.desktop
             ./usr/share/icons/hicolor/scalable/apps/dunecast.svg
             ./usr/share/mime/packages/dunecast.xml)
fi
for path in "${expected[@]}"; do
  grep -qx -- "$path" <<<"$contents" || { echo "check-package: $deb lacks $path" >&2; exit 1; }
done
if grep -v '^\./usr/' <<<"$contents" | grep -qv '^\./$'; then
  echo "check-package: files outside /usr:" >&2
  grep -v '^\./usr/' <<<"$contents" >&2
  exit 1
fi

# A scratch root with an empty dpkg database: the package's own files land where they belong.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root holds none of the libraries the package depends on: dpkg says so and goes on.
dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless \
  --no-triggers -i "$deb" >"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out" >&2; exit 1; }
for path in "${expected[@]}"; do
  [[ -e $root/${path#./} ]] || { echo "check-package: dpkg did not install $path" >&2; exit 1; }
done
[[ $(dpkg --root="$root" -s dunecast | sed -n 's/^Status: //p') == "install ok installed" ]] ||
  { echo "check-package: dpkg does not list dunecast as installed" >&2; exit 1; }
installed_version=$("$root/usr/bin/dunecast" --version)
[[ $installed_version == "dunecast $version" ]] ||
  { echo "check-package: installed dunecast says '$installed_version'" >&2; exit 1; }
# The installed program finds its raster module in the scratch root, beside itself.
printf 'ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 30\n' >"$root/hill.asc"
printf '0 1 2 1\n1 3 5 2\n2 5 8 3\n1 2 3 1\n' >>"$root/hill.asc"
"$root/usr/bin/dunecast" import --quiet -o "$root/project" "$root/hill.asc" >/dev/null ||
  { echo "check-package: the installed dunecast cannot import a raster" >&2; exit 1; }
echo "check-package: $deb ($version, $arch) installs and runs; Depends: $depends"
