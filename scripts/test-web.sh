#!/usr/bin/env bash
# Page tests: builds web/ and runs its unit tests (Vitest) and browser tests
# (Debian's Chromium driven by playwright-core). Safe to run repeatedly.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web="$root/web"
results="$root/out/web-test-results"

if [ ! -x /usr/bin/chromium ]; then
  echo "test-web: installing chromium"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq chromium
fi

# Reinstall the page's packages when they are missing or the lock file changed.
lock_hash=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
stamp="$web/node_modules/.kolvane-lock-hash"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
  echo "test-web: npm ci"
  (cd "$web" && npm ci --no-audit --no-fund)
  echo "$lock_hash" > "$stamp"
fi

cd "$web"
npm run build
mkdir -p "$results"
rm -f "$results"/*.json

status=0
npx vitest run --config vitest.config.ts --pool=threads --poolOptions.threads.maxThreads=1 \
  --reporter=default --reporter=json --outputFile="$results/unit.json" || status=1
npx vitest run --config vitest.browser.config.ts \
  --reporter=default --reporter=json --outputFile="$results/browser.json" || status=1

# One closing line for both runs.
node -e '
  const fs = require("fs");
  let passed = 0, failed = 0, skipped = 0;
  for (const f of process.argv.slice(1)) {
    if (!fs.existsSync(f)) { failed++; continue; }
    const r = JSON.parse(fs.readFileSync(f, "utf8"));
    passed += r.numPassedTests; failed += r.numFailedTests + (r.numFailedTestSuites || 0);
    skipped += r.numPendingTests + r.numTodoTests;
  }
  console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
' "$results/unit.json" "$results/browser.json"

exit $status
