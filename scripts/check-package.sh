#!/usr/bin/env bash
# Builds the Debian packages (make package), checks what each holds and what it depends on,
# runs lintian on them when it is installed, installs them one by one into a scratch root with
# dpkg, runs what was installed there, and removes them again.
#   scripts/check-package.sh [DUNECAST.deb]   (default: make package, then ./dunecast_*.deb;
#                                             GUI=OFF: make package GUI=OFF, the -nogui files)
# The other packages are looked for beside the given dunecast package, by their names.
set -euo pipefail
cd "$(dirname "$0")/.."
suffix=""
[[ ${GUI:-ON} == OFF ]] && suffix=-nogui
if [[ $# -ge 1 ]]; then
  deb=$1
else
  make package GUI="${GUI:-ON}"
  deb=$(ls -t dunecast_*_*"$suffix".deb | head -n 1)
fi
fail() {
  echo "check-package: $*" >&2
  exit 1
}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") =~ ^dunecast_${version}_${arch}(-nogui)?\.deb$ ]] ||
  fail "$deb is not named dunecast_${version}_${arch}.deb"
suffix=${BASH_REMATCH[1]}
dir=$(dirname "$deb")
package_file() { echo "$dir/${1}_${version}_${arch}${suffix}.deb"; }
packages=(dunecast dunecast-import)
[[ -z $suffix ]] && packages+=(dunecast-gui)
[[ -n $suffix && -e $(package_file dunecast-gui) ]] && fail "a -nogui set with a dialog package"

# What each package must hold, and what its control fields must say.
declare -A holds=(
  [dunecast]="./usr/bin/dunecast ./usr/share/man/man1/dunecast.1.gz
    ./usr/share/man/man1/dunecast-build.1.gz ./usr/share/man/man1/dunecast-check.1.gz
    ./usr/share/bash-completion/completions/dunecast ./usr/share/zsh/vendor-completions/_dunecast
    ./usr/share/fish/vendor_completions.d/dunecast.fish ./usr/share/doc/dunecast/README.md"
  [dunecast-import]="./usr/lib/dunecast/dunecast-gdal.so"
  [dunecast-gui]="./usr/bin/dunecast-gui ./usr/share/man/man1/dunecast-gui.1.gz
    ./usr/share/bash-completion/completions/dunecast-gui
    ./usr/share/applications/dunecast-gui.desktop
    ./usr/share/icons/hicolor/scalable/apps/dunecast.svg ./usr/share/mime/packages/dunecast.xml")
for package in "${packages[@]}"; do
  file=$(package_file "$package")
  [[ -e $file ]] || fail "$file is missing"
  [[ $(dpkg-deb -f "$file" Package) == "$package" && $(dpkg-deb -f "$file" Version) == "$version" ]] ||
    fail "$file is not $package $version"
  contents=$(dpkg-deb -c "$file" | awk '{print $6}')
  for path in ${holds[$package]} ./usr/share/doc/$package/copyright \
      ./usr/share/doc/$package/changelog.gz; do
    grep -qx -- "$path" <<<"$contents" || fail "$file lacks $path"
  done
  if grep -v '^\./usr/' <<<"$contents" | grep -qv '^\./$'; then
    fail "$file holds files outside /usr: $(grep -v '^\./usr/' <<<"$contents" | tr '\n' ' ')"
  fi
  # Only the dialog's package needs Qt, only the import module's GDAL.
  depends=$(dpkg-deb -f "$file" Depends)
  [[ $depends == *libc6* ]] || fail "$package: Depends lacks libc6: $depends"
  case $package in
    dunecast)
      [[ $depends == *libpng* && $depends != *gdal* && $depends != *libqt* ]] ||
        fail "dunecast: Depends looks wrong: $depends"
      [[ $(dpkg-deb -f "$file" Recommends) == *dunecast-import* ]] ||
        fail "dunecast does not recommend dunecast-import"
      ;;
    dunecast-import)
      [[ $depends == *libgdal* && $depends == *"dunecast (= $version)"* ]] ||
        fail "dunecast-import: Depends looks wrong: $depends"
      ;;
    dunecast-gui)
      [[ $depends == *libqt6* && $depends == *"dunecast (= $version)"* && $depends != *gdal* ]] ||
        fail "dunecast-gui: Depends looks wrong: $depends"
      ;;
  esac
  # No maintainer scripts: nothing here needs ldconfig or anything else at install time.
  control=$(dpkg-deb -I "$file")
  grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(postinst|postrm|preinst|prerm)' <<<"$control" &&
    fail "$file has maintainer scripts"
done

if command -v lintian >/dev/null; then
  files=()
  for package in "${packages[@]}"; do files+=("$(package_file "$package")"); done
  # Errors and warnings fail; pedantic findings are shown, not counted.
  lintian --fail-on error,warning --display-level ">=pedantic" "${files[@]}" ||
    fail "lintian has findings"
fi

# A scratch root with an empty dpkg database: the packages' own files land where they belong.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root holds none of the libraries the packages depend on: dpkg says so and goes on.
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless --no-triggers \
    "$@" >"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out" >&2; fail "dpkg $* failed"; }
}
installed() { [[ $(dpkg --root="$root" -s "$1" 2>/dev/null | sed -n 's/^Status: //p') == "install ok installed" ]]; }

printf 'ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 30\n' >"$root/hill.asc"
printf '0 1 2 1\n1 3 5 2\n2 5 8 3\n1 2 3 1\n' >>"$root/hill.asc"
# dunecast alone: every command runs, and import says which package it needs.
dpkg_root -i "$(package_file dunecast)"
installed dunecast || fail "dpkg does not list dunecast as installed"
installed_version=$("$root/usr/bin/dunecast" --version)
[[ $installed_version == "dunecast $version" ]] || fail "installed dunecast says '$installed_version'"
if message=$("$root/usr/bin/dunecast" import -o "$root/project" "$root/hill.asc" 2>&1); then
  fail "import without dunecast-import succeeded"
fi
[[ $message == *"install the package dunecast-import"* ]] ||
  fail "import without dunecast-import says '$message'"
# With the module's package the installed program finds it beside itself.
dpkg_root -i "$(package_file dunecast-import)"
"$root/usr/bin/dunecast" import --quiet -o "$root/project" "$root/hill.asc" >/dev/null ||
  fail "the installed dunecast cannot import a raster"
if [[ -z $suffix ]]; then
  dpkg_root -i "$(package_file dunecast-gui)"
  installed dunecast-gui || fail "dpkg does not list dunecast-gui as installed"
fi

# Removed in the order apt would take them away, each leaving none of its files behind.
for ((i = ${#packages[@]} - 1; i >= 0; i--)); do
  package=${packages[i]}
  dpkg_root --purge "$package"
  installed "$package" && fail "$package is still installed after its removal"
  for path in ${holds[$package]}; do
    [[ -e $root/${path#./} ]] && fail "the removal of $package left $path"
  done
done
echo "check-package: ${packages[*]} $version ($arch${suffix:+, $suffix}) install, run and remove cleanly"
