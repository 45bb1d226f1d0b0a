#!/usr/bin/env bash
# The main job: a Java program renders a picture progressively through
# OrvaneABLibrary, fed batch by batch by the reference producer process, and
# writes the picture (PNG and BMP) and a heatmap of the tiles' convergence.
#
# Installs missing Debian packages first (as root, or through sudo; nothing
# is installed when everything is present), configures and builds what is
# missing, then runs the demo with its defaults. Arguments are passed on to
# the demo (see build/default/demo/orvane-demo --help).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

# Everything configuring the default preset needs.
ensure_packages "${ORVANE_NATIVE_PACKAGES[@]}"

if [ ! -f build/default/build.ninja ]; then
    cmake --preset default >/dev/null
fi
cmake --build --preset default --target orvane_demo orvane-producer OrvaneABLibrary
build/default/demo/orvane-demo --out-dir out/demo "$@"
