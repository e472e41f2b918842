#!/usr/bin/env bash
# The HTTP load test (not part of `make test`): builds the load generator,
# installs the SDK peer's packages from its lock file, and runs run_load.mjs.
#   bench/load/run_load.sh [TESK_MCP] [SECONDS_PER_METHOD] [CLIENTS]
# TESK_MCP defaults to the bench preset's build (make bench), else the default one's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

server=${1:-}
if [ -z "$server" ]; then
  server=$root/build/bench/server/tesk-mcp
  [ -x "$server" ] || server=$root/build/default/server/tesk-mcp
fi
[ -x "$server" ] || { echo "no tesk-mcp at $server: build it first (make bench)" >&2; exit 2; }

cmake -S "$here" -B "$root/build/load" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/load" >/dev/null

stamp=$here/sdk-server/node_modules/.installed-from-package-lock.json
if ! { [ -f "$stamp" ] && cmp -s "$here/sdk-server/package-lock.json" "$stamp"; }; then
  (cd "$here/sdk-server" && npm ci --no-audit --no-fund >/dev/null)
  cp "$here/sdk-server/package-lock.json" "$stamp"
fi

exec node "$here/run_load.mjs" "$server" "$root/build/load/tesk_load_client" "${2:-10}" "${3:-8}"
