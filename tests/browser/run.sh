#!/bin/sh
# Runs the browser tests with node's own test runner, inside a network namespace that has only
# the loopback interface where the system allows one; otherwise on the host network, where the
# tests' route guard still fails any request that would leave 127.0.0.1.
set -eu
cd "$(dirname "$0")"
tests=$(ls ./*.test.mjs)
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare -n sh -c "ip link set lo up && exec node --test --test-concurrency=1 $(echo $tests)"
fi
echo "browser tests: no private network namespace here; running on the host network" >&2
exec node --test --test-concurrency=1 $tests
