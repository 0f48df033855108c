#!/bin/sh
# Runs one test command with a HOME and a runtime folder of its own, both removed when it ends, so
# that no test reads or leaves anything in the user's home or in another test's.
dir=$(mktemp -d "${TMPDIR:-/tmp}/qb-test-XXXXXX") || exit 1
mkdir -m 700 "$dir/home" "$dir/runtime" || exit 1
HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime "$@"
status=$?
rm -rf "$dir"
exit "$status"
