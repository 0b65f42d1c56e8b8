#!/usr/bin/env bash
# Builds Lanzhou with warnings as errors and runs every test, headless.
source "$(dirname "$0")/common.sh"

install_packages
dir="$LANZHOU_ROOT/build-test"
build "$dir" all -DLANZHOU_WERROR=ON
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure "$@"
