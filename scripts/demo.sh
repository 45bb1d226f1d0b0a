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

# What configuring the default preset and building the demo need.
ensure_packages cmake ninja-build g++ openjdk-17-jdk-headless junit5 \
    libcli11-dev libopenexr-dev libpng-dev libgtest-dev libbenchmark-dev

if [ ! -f build/default/build.ninja ]; then
    cmake --preset default >/dev/null
fi
cmake --build --preset default --target orvane_demo orvane-producer OrvaneABLibrary
build/default/demo/orvane-demo --out-dir out/demo "$@"
