#!/usr/bin/env bash
# The main job. Installs missing Debian packages, builds, and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

ensure_packages cmake ninja-build g++ libgtest-dev
cmake --preset default >/dev/null
cmake --build --preset default --target fold_batch
build/default/examples/fold_batch
