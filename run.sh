#!/usr/bin/env bash
# Sets up the machine, builds, and starts the server on the port of its settings file (8077 by default).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/bin/ewaiter" ]; then
  echo "The server is not built yet: nothing to start."
  exit 0
fi
exec "$BUILD_DIR/bin/ewaiter" "$@"
