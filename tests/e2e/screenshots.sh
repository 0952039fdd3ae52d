#!/usr/bin/env bash
# The README's pictures are taken on a path every run walks too: the picture
# script reaches each screen and checks by its pixels that it shows the screen
# it is named after, writing only to a scratch folder (the committed pictures stay).
set -euo pipefail
build=${1:?build dir}
exec bash "$(cd "$(dirname "$0")/../.." && pwd)/scripts/screenshots.sh" --check "$build"
