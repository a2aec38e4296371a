#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix (nothing may depend on where it
# was installed) and uses what was installed: --version, a build, an import (the raster
# module), the manual pages, the desktop entry.
#   install_test.sh BUILD_DIR VERSION MKEXAMPLE
set -uo pipefail
build_dir=$1 version=$2 mkexample=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

cmake --install "$build_dir" --prefix "$scratch/first" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; exit 1; }
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved

expected=(bin/dunecast lib/dunecast/dunecast-gdal.so share/man/man1/dunecast.1.gz share/bash-completion/completions/dunecast
          share/doc/dunecast/README.md share/doc/dunecast/LICENSE share/doc/dunecast/copyright)
gui=0
[[ -e $build_dir/src/app/gui/dunecast-gui ]] && gui=1
((gui)) && expected+=(bin/dunecast-gui share/man/man1/dunecast-gui.1.gz
                      share/bash-completion/completions/dunecast-gui
                      share/applications/dunecast-gui.desktop
                      share/icons/hicolor/scalable/apps/dunecast.svg
                      share/mime/packages/dunecast.xml)
for file in "${expected[@]}"; do
  [[ -e $prefix/$file ]] || fail "$file was not installed"
done

# Nothing installed looks for libraries in the current directory.
run_paths=$("$(dirname "$0")/run_paths_test.sh" "$prefix") || fail "$run_paths"

[[ $("$prefix/bin/dunecast" --version) == "dunecast $version" ]] ||
  fail "--version says '$("$prefix/bin/dunecast" --version)', expected 'dunecast $version'"

"$mkexample" --size 256 "$scratch/examples" >/dev/null || fail "mkexample"
"$prefix/bin/dunecast" build --quiet "$scratch/examples/tiny.ter" || fail "the installed build"
"$prefix/bin/dunecast" inspect --check "$scratch/examples/tiny.trn" >/dev/null ||
  fail "the installed build's output does not check"

# An ESRI ASCII grid: read through the installed raster module, found beside the moved prefix.
printf 'ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 30\n' >"$scratch/hill.asc"
printf '0 1 2 1\n1 3 5 2\n2 5 8 3\n1 2 3 1\n' >>"$scratch/hill.asc"
"$prefix/bin/dunecast" import --quiet -o "$scratch/project" "$scratch/hill.asc" >/dev/null ||
  fail "the installed import cannot read a raster"

# Without the module only reading rasters fails, and says why.
mv "$prefix/lib/dunecast/dunecast-gdal.so" "$scratch/"
message=$("$prefix/bin/dunecast" import -o "$scratch/project2" "$scratch/hill.asc" 2>&1)
[[ $? -eq 1 && $message == *"the raster reader could not be loaded: dunecast-gdal.so"* &&
   $message == *"install the package dunecast-import" ]] ||
  fail "an import without the raster module says '$message'"
"$prefix/bin/dunecast" inspect "$scratch/examples/tiny.trn" >/dev/null ||
  fail "inspect needs the raster module"
mv "$scratch/dunecast-gdal.so" "$prefix/lib/dunecast/"

# Every page installed: dunecast(1), one per command, dunecast-gui(1).
pages=(dunecast)
((gui)) && pages+=(dunecast-gui)
for command in build inspect render export view import check; do
  pages+=("dunecast-$command")
done
for page in "${pages[@]}"; do
  text=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>"$scratch/man.err")
  [[ -s $scratch/man.err ]] && fail "man $page warns: $(cat "$scratch/man.err")"
  [[ $text == *NAME* && $text == *"EXIT STATUS"* && $text == *"$version"* ]] ||
    fail "man $page lacks its sections or version"
done

if ((gui)) && command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/dunecast-gui.desktop" ||
    fail "the desktop entry does not validate"
fi
exit $status
