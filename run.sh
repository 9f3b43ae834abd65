#!/usr/bin/env bash
# Sets up the machine, builds, makes the demo venue beside the server when there are no settings
# yet (and keeps its cash shift fresh), and starts the server on the port of its settings file
# (8077 by default). A venue's own settings file, and its database, are left alone.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -x "$BUILD_DIR/bin/ewaiter" ]; then
  echo "The server is not built yet: nothing to start."
  exit 0
fi
"$BUILD_DIR/bin/ewaiter" --demo-setup
exec "$BUILD_DIR/bin/ewaiter" "$@"
