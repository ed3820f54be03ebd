#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/src/corvane-license-monitor "$@"
