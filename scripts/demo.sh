#!/usr/bin/env bash
# Demonstration of the engine from the command line. Usage: demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
echo "Built in $build"
