#!/usr/bin/env bash
# Lists each test the last CTest run skipped, with the reason it gave, from
# CTest's log (a skipped test shows on screen only as "Skipped").
set -euo pipefail
log=${1:-build/Testing/Temporary/LastTest.log}
[[ -f $log ]] || exit 0
# GoogleTest prints "<file>:<line>: Skipped", the reason, then "[  SKIPPED ] <test> (...)".
# A test that runs itself in a child prints the child's lines inside its own,
# so a new "Skipped" line starts the reason afresh. A test skipped both alone
# and in its program's whole run is listed once.
awk '
/^\[ RUN      \] / { collecting = 0 }
/:[0-9]+: Skipped$/ { collecting = 1; reason = ""; next }
collecting && /^\[  SKIPPED \] / {
    collecting = 0
    if (!($4 in why)) { why[$4] = reason; order[++n] = $4 }
    next
}
collecting && NF { reason = reason (reason == "" ? "" : " ") $0 }
END {
    if (n == 0) exit
    print ""
    print "Skipped, and why:"
    for (i = 1; i <= n; i++) print "  " order[i] ": " (why[order[i]] == "" ? "(no reason given)" : why[order[i]])
}' "$log"
