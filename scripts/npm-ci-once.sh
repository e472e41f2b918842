#!/usr/bin/env bash
# Usage: npm-ci-once.sh DIR [NPM]
# Installs DIR's node packages exactly as its lock file pins them (npm ci),
# and only when node_modules was not already installed from this very lock
# file.
set -euo pipefail
cd "$1"
npm=${2:-npm}
stamp=node_modules/.installed-from-package-lock.json
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
"$npm" ci --no-audit --no-fund
cp package-lock.json "$stamp"
