#!/bin/sh
# The shipped program carries none of the test build's seams: neither the
# control socket, nor the variable that points the maker's services at fakes,
# nor the one that kills the process at a crash point.
# The test build is checked too, so the search cannot pass by looking wrongly.
# Usage: release_program_check.sh PATH-TO-projecao-orvalen PATH-TO-projecao-orvalen-test
set -eu
release="$1"
test_build="$2"
status=0
for marker in ORVALEN_TEST_SETTINGS test-hook.sock ORVALEN_CRASH_AT; do
    if ! grep -a -q "$marker" "$test_build"; then
        echo "a versão de teste não contém $marker: a busca não serve" >&2
        status=1
    fi
    if grep -a -q "$marker" "$release"; then
        echo "o programa distribuído contém $marker" >&2
        status=1
    fi
done
exit $status
