#!/usr/bin/env bash
# The browser version's tests, the second test command after ./run-tests:
# builds it (tools/web/build.sh: emscripten and Chromium from apt, the
# libraries from Debian's sources, cached), then
#   - the same wasm under node: the autopilot drives a few levels headless
#     and must complete each;
#   - the page in headless Chromium shaped like a phone
#     (tests/app/web/browser_test.js).
# Prints "N passed, N failed" last; exits 1 on any failure.
set -euo pipefail
RH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${RH_WEB_BUILD:-$RH_ROOT/build-web}"
export RH_WEB_BUILD="$BUILD"
"$RH_ROOT/tools/web/build.sh"

passed=0
failed=0
scratch="$(mktemp -d "${TMPDIR:-/tmp}/rh-web-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# Level 1 (the first), 7 (a cutting and blended ground) and 8 (the
# heaviest load, fourteen logs).
for level in 1 7 8; do
  line="$(node "$BUILD/app/roughhaul_node.js" --autoplay --level "$level" --headless \
    --assets "$RH_ROOT/assets" --data-dir "$scratch/level$level" 2>"$scratch/level$level.err" | tail -1 || true)"
  if [[ "$line" == *'"outcome":"completed"'* ]]; then
    echo "ok   node autopilot, level $level: $line"
    passed=$((passed + 1))
  else
    echo "FAIL node autopilot, level $level: ${line:-no result line} $(tail -c 300 "$scratch/level$level.err")"
    failed=$((failed + 1))
  fi
done

set +e
node "$RH_ROOT/tests/app/web/browser_test.js" "$BUILD/site" "$BUILD" | tee "$BUILD/browser_test.log" >"$scratch/browser.log"
grep -E "^(ok|FAIL|first frame|webgl calls)" "$scratch/browser.log" || true
if grep -q "^FAIL" "$scratch/browser.log"; then grep -v -E "^(ok|FAIL|first frame|webgl calls)" "$scratch/browser.log" | tail -40; fi
set -e
counts="$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$scratch/browser.log" | tail -1)"
if [ -n "$counts" ]; then
  passed=$((passed + ${counts%% passed*}))
  rest="${counts#*, }"
  failed=$((failed + ${rest%% failed*}))
else
  echo "FAIL browser test: it printed no result"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
