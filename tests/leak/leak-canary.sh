#!/usr/bin/env bash
# Runs the leak canary and passes only when the leak report names each of its leaks
# (the sizes LeakCanary.cpp leaks): a suppression that hides a leak made in an event
# handler, a timer or a picture fails this test.
set -u
report=$("$1" 2>&1)
echo "$report"
status=0
for leak in "Direct leak of 1001 byte(s)" "Direct leak of 1002 byte(s)" "Indirect leak of 16384 byte(s)"; do
  grep -qF "$leak" <<<"$report" || { echo "not reported: $leak"; status=1; }
done
exit "$status"
