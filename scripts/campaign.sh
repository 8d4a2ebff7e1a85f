#!/usr/bin/env bash
# Runs the kill, I/O-fault and concurrency campaigns at length (docs/robustness.md).
#   scripts/campaign.sh                 500 kills, 20 concurrency rounds, seed 1
#   TELVO_CAMPAIGN_KILLS=2000 TELVO_CAMPAIGN_ROUNDS=50 TELVO_CAMPAIGN_SEED=7 scripts/campaign.sh
# Also: TELVO_CAMPAIGN_STATEMENTS (per correction file, default 30),
# TELVO_CAMPAIGN_PROCESSES (companions side by side, default 4), BUILD_DIR (default build).
# ./test runs the same tests with 40 kills and 2 rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
build=${BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target robustness_campaigns telvo-rettelser-cli
export LC_ALL=C.UTF-8
export TELVO_CAMPAIGN_KILLS=${TELVO_CAMPAIGN_KILLS:-500}
export TELVO_CAMPAIGN_ROUNDS=${TELVO_CAMPAIGN_ROUNDS:-20}
export TELVO_CAMPAIGN_SEED=${TELVO_CAMPAIGN_SEED:-1}
echo "kills $TELVO_CAMPAIGN_KILLS, rounds $TELVO_CAMPAIGN_ROUNDS, seed $TELVO_CAMPAIGN_SEED" >&2
time "$build/tests/robustness/robustness_campaigns" "$@"
