#!/usr/bin/env bash
# The bash completion and the manual page know every command and option the program has, and
# the completion offers what each place expects.
#   completion_test.sh SOURCE_DIR DUNECAST
set -uo pipefail
source_dir=$1 dunecast=$2
completion=$source_dir/packaging/dunecast.bash-completion
manual=$(MANWIDTH=200 man -l "$source_dir/packaging/dunecast.1" 2>/dev/null)
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The commands from the program's own help, and each command's options.
mapfile -t commands < <("$dunecast" --help | sed -n '/^Subcommands:/,/^$/p' |
                          sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
((${#commands[@]} >= 3)) || fail "no commands found in dunecast --help"
source "$completion"
for command in "${commands[@]}"; do
  [[ " $_dunecast_commands " == *" $command "* ]] || fail "completion lacks the command $command"
  [[ $manual == *"dunecast $command"* ]] || fail "the manual page lacks the command $command"
  mapfile -t options < <("$dunecast" "$command" --help | grep -o -- '--[a-z][a-z-]*\|^  -[a-z]' |
                           sed 's/^ *//' | sort -u)
  for option in "${options[@]}"; do
    [[ " $(_dunecast_options "$command") " == *" $option "* ]] ||
      fail "completion lacks $command $option"
    [[ $option == --help || $option == -h ]] && continue
    [[ $manual == *"$option"* ]] || fail "the manual page lacks $command $option"
  done
done

complete_line() {  # complete_line WORD...: what the completion offers after the words
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _dunecast
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/maps"
touch "$scratch/a.ter" "$scratch/a.trn" "$scratch/b.png"
cd "$scratch"
[[ $(complete_line dunecast bu) == build ]] || fail "dunecast bu -> $(complete_line dunecast bu)"
[[ $(complete_line dunecast he) == help ]] || fail "dunecast he -> $(complete_line dunecast he)"
[[ $(complete_line dunecast help ch) == check ]] ||
  fail "dunecast help ch -> $(complete_line dunecast help ch)"
[[ $(complete_line dunecast build "") == $'a.ter\nmaps' ]] ||
  fail "dunecast build offers $(complete_line dunecast build "")"
[[ $(complete_line dunecast inspect "") == $'a.trn\nmaps' ]] ||
  fail "dunecast inspect offers $(complete_line dunecast inspect "")"
[[ $(complete_line dunecast render a.trn -o "") == $'b.png\nmaps' ]] ||
  fail "dunecast render -o offers $(complete_line dunecast render a.trn -o "")"
[[ $(complete_line dunecast check "") == $'a.ter\nmaps' ]] ||
  fail "dunecast check offers $(complete_line dunecast check "")"
[[ $(complete_line dunecast import a.ter -o "") == maps ]] ||
  fail "dunecast import -o offers $(complete_line dunecast import a.ter -o "")"
[[ $(complete_line dunecast import a.ter --terrain-type T) == TRACK ]] ||
  fail "dunecast import --terrain-type T offers $(complete_line dunecast import a.ter --terrain-type T)"
[[ $(complete_line dunecast inspect --ch) == --check ]] ||
  fail "dunecast inspect --ch offers $(complete_line dunecast inspect --ch)"
exit $status
