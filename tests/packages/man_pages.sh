#!/usr/bin/env bash
# Each tool's manual page follows its --help: the same options, the same commands and the same
# exit codes. Usage: man_pages.sh MANDIR TOOL...
set -euo pipefail
man_dir=$1
shift
fail=0
options() { grep -oE -- '--[a-z][a-z-]*' | grep -vx -- --help | sort -u; }
# The numbers listed after "Exit codes:" in the help, and the .B lines under EXIT STATUS.
help_codes() { tr '\n' ' ' | sed -n 's/.*Exit codes: //p' | grep -oE '(^|, )[0-9]+ ' | tr -dc '0-9\n ' | tr ' ' '\n' | grep . | sort -n; }
man_codes() { sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | sort -n; }
for tool in "$@"; do
  name=$(basename "$tool")
  page=$man_dir/$name.1
  [ -f "$page" ] || { echo "FAIL: no manual page for $name"; fail=1; continue; }
  help=$("$tool" --help) || { echo "FAIL: $name --help exits non-zero"; fail=1; continue; }
  text=$(sed 's/\\-/-/g' "$page")
  if [ "$(options <<<"$help")" != "$(options <<<"$text")" ]; then
    echo "FAIL: $name: options differ (< --help, > manual page)"
    diff <(options <<<"$help") <(options <<<"$text") || true
    fail=1
  fi
  if [ "$(help_codes <<<"$help")" != "$(man_codes <"$page")" ]; then
    echo "FAIL: $name: exit codes differ: --help '$(help_codes <<<"$help" | tr '\n' ' ')'," \
         "manual page '$(man_codes <"$page" | tr '\n' ' ')'"
    fail=1
  fi
  # Commands: the first word after the program's name in the help's usage lines.
  for command in $(grep -oE "^  (icepack|sndhtool|tunemaker)? ?[a-z]+ " <<<"$help" | awk '{print $NF}' | sort -u); do
    case $command in SCORE|tune|music) continue ;; esac
    grep -qE "^\.B(I)? \"?$command" <<<"$text" || grep -qE "^\.B $name $command" <<<"$text" ||
      { echo "FAIL: $name: command $command is not in the manual page"; fail=1; }
  done
  echo "$name: $(options <<<"$help" | wc -l) options, exit codes $(help_codes <<<"$help" | tr '\n' ' ')"
done
exit $fail
