#!/usr/bin/env bash
# Builds Lanzhou and runs every test headless: once with warnings as errors, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. Arguments go to ctest (e.g. -R test_clientdata).
source "$(dirname "$0")/common.sh"

install_packages
export QT_QPA_PLATFORM=offscreen

build "$LANZHOU_ROOT/build-test" all -DLANZHOU_WERROR=ON
(cd "$LANZHOU_ROOT/build-test" && ctest --output-on-failure "$@")

if [ "${LANZHOU_SKIP_SANITIZERS:-0}" != 1 ]; then
    build "$LANZHOU_ROOT/build-asan" all -DLANZHOU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd "$LANZHOU_ROOT/build-asan" && ctest --output-on-failure "$@")
fi
