#!/usr/bin/env bash
# Runs the soak against the built tesk-mcp: run_soak.sh [SECONDS] [CLIENTS]
# (defaults: 120 seconds, 8 clients).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
server=${TESK_MCP_SERVER:-$root/build/default/server/tesk-mcp}
[ -x "$server" ] || { echo "no tesk-mcp at $server: build it first (make test)" >&2; exit 2; }
exec node "$root/bench/soak/run_soak.mjs" "$server" "${1:-120}" "${2:-8}"
