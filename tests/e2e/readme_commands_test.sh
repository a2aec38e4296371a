#!/usr/bin/env bash
# The README's commands work as printed: every ```sh block of its first sections (up to "Files,
# interruptions and other builds") runs from the root of a scratch copy of the checkout, in
# which build/ holds this build's programs and the examples that `make demo` makes. A line
# "$ COMMAND" is a transcript: what follows it, up to the next "$ " line, is what COMMAND
# prints (with `dunecast` on the PATH). `make ...` lines are what made this build: skipped.
#   readme_commands_test.sh SOURCE_DIR BUILD_DIR EXAMPLES_DIR
set -uo pipefail
source_dir=$1 build_dir=$2 examples=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/src"
ln -s "$build_dir/src/app" "$scratch/build/src/app"
cp -r "$examples" "$scratch/build/examples"
export PATH="$build_dir/src/app:$PATH"

# The sh blocks of the first sections, each line prefixed with its block's number.
blocks=$(awk '/^## Files, interruptions/ { exit }
              /^```sh$/ { inside = 1; block++; next }
              /^```$/ { inside = 0; next }
              inside { print block "\t" $0 }' "$source_dir/README.md")
[[ -n $blocks ]] || { echo "FAIL: no sh blocks found in README.md"; exit 1; }

status=0
fail() {
  echo "FAIL: $1"
  status=1
}
run() {  # run COMMAND: in the scratch checkout, as a user types it
  (cd "$scratch" && bash -c "$1" 2>&1)
}
commands=0
check_transcript() {  # the command of a transcript and what it should print
  [[ -n ${transcript_command:-} ]] || return 0
  local got
  if ! got=$(run "$transcript_command"); then
    fail "'$transcript_command' failed: $got"
  elif [[ $got != "$transcript_expected" ]]; then
    fail "'$transcript_command' printed"$'\n'"$got"$'\n'"where the README shows"$'\n'"$transcript_expected"
  fi
  transcript_command=
  commands=$((commands + 1))
}
transcript_command=
transcript_expected=
while IFS=$'\t' read -r block line; do
  if [[ $block != "${current_block:-}" ]]; then
    check_transcript
    current_block=$block
  fi
  case $line in
    make\ *) ;;
    '$ '*)
      check_transcript
      transcript_command=${line#'$ '}
      transcript_expected=
      ;;
    *)
      if [[ -n $transcript_command ]]; then
        transcript_expected+=${transcript_expected:+$'\n'}$line
      elif [[ -n $line ]]; then
        output=$(run "$line") || fail "'$line' failed: $output"
        commands=$((commands + 1))
      fi
      ;;
  esac
done <<<"$blocks"
check_transcript
((commands >= 10)) || fail "only $commands commands were found in README.md"
[[ -s $scratch/maps/hills.png ]] || fail "the quick start made no maps/hills.png"
exit $status
