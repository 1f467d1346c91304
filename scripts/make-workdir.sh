#!/usr/bin/env bash
# Prepares a working folder for the engine: DIR/train/ and the default model
# list DIR/ml1.text (an existing list is kept). The engine itself creates no
# folder and no list. Usage: make-workdir.sh DIR
set -euo pipefail
dir=${1:?usage: make-workdir.sh DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir/train"
[ -e "$dir/ml1.text" ] || cp "$root/engine/model/ml1.text" "$dir/ml1.text"
