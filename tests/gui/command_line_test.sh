#!/usr/bin/env bash
# The dialog's own command line: --help and --version print and end, and without a display
# the program says so and fails instead of aborting.
#   command_line_test.sh DUNECAST_GUI
set -uo pipefail
gui=$1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# arguments | exit status | a part of what it prints (standard output and error together)
while IFS='|' read -r arguments expected_status expected_text; do
  # shellcheck disable=SC2086 # the arguments are words
  text=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$gui" $arguments 2>&1)
  got=$?
  [[ $got == "$expected_status" ]] || fail "dunecast-gui $arguments: exit status $got: $text"
  [[ $text == *"$expected_text"* ]] || fail "dunecast-gui $arguments printed: $text"
done <<'CASES'
--help|0|Usage: dunecast-gui [TERRAIN.ter
--version|0|dunecast-gui 
hills.ter|1|dunecast-gui: cannot show the dialog: no display
--open hills.ter|1|dunecast-gui: cannot show the dialog: no display
CASES

# A display that is named but cannot be opened fails the same way, without an abort.
text=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711 "$gui" hills.ter 2>&1)
got=$?
[[ $got == 1 ]] || fail "with an unreachable display: exit status $got: $text"
[[ $text == *"dunecast-gui: cannot show the dialog: no display could be opened"* ]] ||
  fail "with an unreachable display: $text"

# Nothing was written: no log, no settings.
[[ -z $(ls -A "$scratch") ]] || fail "left behind: $(ls -A "$scratch")"
exit $status
