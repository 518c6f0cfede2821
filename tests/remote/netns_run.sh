#!/bin/sh
# Runs a command inside a network namespace of its own with 10.77.0.1/24,
# 10.77.0.2/24 and 10.78.0.1/24 on its loopback interface, so the real
# admission rules (private subnet only, loopback refused) can be tried without
# touching any real network. Exits 77 (skipped) when the machine cannot make
# one. Usage: netns_run.sh COMMAND [ARG]...
if ! unshare -rn true 2>/dev/null; then
    echo "network namespaces are not available here (unshare -rn failed); skipped"
    exit 77
fi
exec unshare -rn sh -c '
    ip link set lo up &&
    ip addr add 10.77.0.1/24 dev lo &&
    ip addr add 10.77.0.2/24 dev lo &&
    ip addr add 10.78.0.1/24 dev lo || exit 77
    exec "$@"' netns "$@"
