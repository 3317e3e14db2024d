#!/usr/bin/env bash
# run_bounded.sh FUZZER SEEDS_DIR: the expression fuzzer as the suite runs it.
# A fixed number of inputs from a fixed seed, so the outcome does not depend
# on the machine's speed; new inputs go to a throw-away corpus folder, never
# into the build folder or the seeds. WB_TEST_SEED replays another seed,
# WB_FUZZ_RUNS sets the number of inputs. Longer runs are made by hand:
#   expr_fuzzer -max_total_time=3600 -timeout=10 CORPUS tests/fuzz_expr/seeds
set -euo pipefail
fuzzer=$1 seeds=$2
seed=${WB_TEST_SEED:-20261214}
runs=${WB_FUZZ_RUNS:-40000}
corpus=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_expr.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
echo "[   SEED   ] fuzz_expr_bounded: $seed, $runs runs (replay: WB_TEST_SEED=$seed WB_FUZZ_RUNS=$runs ctest -R fuzz_expr_bounded)"
"$fuzzer" -seed="$seed" -runs="$runs" -detect_leaks=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$corpus" "$seeds"
