#!/usr/bin/env bash
# The bash, zsh and fish completions and the manual pages know every command and option the
# program has, and the bash completion offers what each place expects. The pages are the ones
# the build wrote (dunecast(1) and one per command).
#   completion_test.sh SOURCE_DIR DUNECAST MAN_DIR
set -uo pipefail
source_dir=$1 dunecast=$2 man_dir=$3
completion=$source_dir/packaging/dunecast.bash-completion
zsh_completion=$source_dir/packaging/dunecast.zsh-completion
fish_completion=$source_dir/packaging/dunecast.fish-completion
page() { MANWIDTH=200 man -l "$man_dir/$1.1.gz" 2>/dev/null; }
manual=$(page dunecast)
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The zsh lines that complete a command: its case branch, with the shared option lists it names.
zsh_lines() {
  local block name
  block=$(sed -n "/^    $1)/,/;;/p" "$zsh_completion")
  for name in help jobs memory quiet level; do
    [[ $block == *"\$$name "* ]] && block+=$'\n'$(awk -v start="local -a $name=" \
      'index($0, start) { on = 1 } on { print } on && /\)$/ { exit }' "$zsh_completion")
  done
  printf '%s\n' "$block"
}
# The fish lines that apply to a command.
fish_lines() {
  grep -E -- "-n \"__fish_seen_subcommand_from ([a-z ]* )?($1|\\\$commands)[ \"]" "$fish_completion"
}

# The commands from the program's own help, and each command's options.
mapfile -t commands < <("$dunecast" --help | sed -n '/^Subcommands:/,/^$/p' |
                          sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
((${#commands[@]} >= 3)) || fail "no commands found in dunecast --help"
source "$completion"
# Each command on a line of its own in dunecast(1)'s synopsis.
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$manual")
for command in "${commands[@]}"; do
  [[ " $_dunecast_commands " == *" $command "* ]] || fail "completion lacks the command $command"
  [[ $manual == *"dunecast $command"* ]] || fail "the manual page lacks the command $command"
  grep -Eq "^ *dunecast $command( |\$)" <<<"$synopsis" ||
    fail "the synopsis has no line of its own for $command"
  grep -E "^ *dunecast [a-z]" <<<"$synopsis" | grep -E "dunecast $command .*dunecast " &&
    fail "the synopsis runs $command into the next command"
  grep -q "$command" "$zsh_completion" || fail "zsh completion lacks the command $command"
  grep -Eq "^set -l commands .*\b$command\b" "$fish_completion" ||
    fail "fish completion lacks the command $command"
  command_page=$(page "dunecast-$command")
  [[ $command_page == *NAME*"dunecast-$command"*SYNOPSIS*OPTIONS*"EXIT STATUS"* ]] ||
    fail "dunecast-$command(1) is missing or lacks its sections"
  # This command's part of dunecast(1)'s synopsis, up to the next command.
  main_synopsis=$(tr -s ' \n' '  ' <<<"$synopsis")
  main_synopsis=${main_synopsis#*"dunecast $command"}
  main_synopsis=${main_synopsis%%" dunecast "*}
  command_synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$command_page")
  mapfile -t options < <("$dunecast" "$command" --help | grep -o -- '--[a-z][a-z-]*\|^  -[a-z]' |
                           sed 's/^ *//' | sort -u)
  zsh=$(zsh_lines "$command")
  fish=$(fish_lines "$command")
  for option in "${options[@]}"; do
    [[ " $(_dunecast_options "$command") " == *" $option "* ]] ||
      fail "completion lacks $command $option"
    grep -Eq -- "[{,'(*)]$option[]=},[]" <<<"$zsh" || fail "zsh completion lacks $command $option"
    grep -Eq -- "-(l ${option#--}|s ${option#-})( |\$)" <<<"$fish" ||
      fail "fish completion lacks $command $option"
    [[ $command_page == *"$option"* ]] || fail "dunecast-$command(1) lacks $option"
    [[ $option == --help || $option == -h ]] && continue
    [[ $manual == *"$option"* ]] || fail "the manual page lacks $command $option"
    [[ $command_synopsis == *"$option"* ]] ||
      fail "the synopsis of dunecast-$command(1) lacks $option"
    [[ $main_synopsis == *"$option"* ]] || fail "dunecast(1)'s synopsis lacks $command $option"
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
