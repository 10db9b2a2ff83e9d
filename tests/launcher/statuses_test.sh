#!/usr/bin/env bash
# statuses_test.sh [ROOT]: the one table of exit statuses: the programs'
# (app/report.h), the launcher's (launcher/messages.sh), the README's and
# the man page's give each kind the same number, and the two texts list
# every status the code has.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$root"

# kind in the programs | kind in the launcher
pairs=(kExitFailed:STATUS_FAILED kExitUsage:STATUS_USAGE kExitInput:STATUS_INPUT kExitCannotDraw:STATUS_CANNOT_RUN
  kExitOutput:STATUS_OUTPUT)
readme=$(sed -n '/^### Exit statuses/,/^## /p' README.md)
man=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH FILES/p' release/debian/corvelle.1)
for pair in "${pairs[@]}"; do
  program=$(sed -n "s/^constexpr int ${pair%%:*} = \([0-9]*\);.*/\1/p" app/report.h)
  launcher=$(sed -n "s/^${pair#*:}=\([0-9]*\) .*/\1/p" launcher/messages.sh)
  [ -n "$program" ] && [ "$program" = "$launcher" ] || fail "${pair%%:*} is '$program' in app/report.h, ${pair#*:} '$launcher' in launcher/messages.sh"
  grep -q "^| $program | " <<<"$readme" || fail "the README's table has no status $program"
  grep -qx "\.B $program" <<<"$man" || fail "the man page has no status $program"
done
# Every number the launcher exits with is one of the table's.
! grep -n 'die_with [0-9]' corvelle launcher/*.sh || fail "the launcher exits with a number of its own"
for status in 0 "130, 143"; do grep -q "^| $status | " <<<"$readme" || fail "the README's table has no status $status"; done
grep -q '^\.BR 130 ", " 143' <<<"$man" || fail "the man page has no 130 and 143"
echo "exit statuses: one table"
