#!/usr/bin/env bash
# The file readers under libFuzzer for a bounded time (30 s per target).
set -euo pipefail
cd "$(dirname "$0")/.."
exec tests/fuzz/run.sh "$(pwd)/build-fuzz" "${FUZZ_SECONDS:-30}"
