#!/usr/bin/env bash
# Builds Lanzhou and runs every test headless: once with warnings as errors, then the Debian package
# through lintian, then the tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Arguments go to ctest (e.g. -R test_clientdata).
source "$(dirname "$0")/common.sh"

install_packages
export QT_QPA_PLATFORM=offscreen
# As root (CI) the probing tests can always make their private network: missing it is a failure there.
if [ "$(id -u)" = 0 ]; then
    export LANZHOU_REQUIRE_NETNS=1
fi
# The session test's programs come with the packages above: missing them is a failure, not a skip.
export LANZHOU_REQUIRE_RDP=1

# The sources keep the project's format.
(cd "$LANZHOU_ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

build "$LANZHOU_ROOT/build-test" all -DLANZHOU_WERROR=ON -DLANZHOU_BENCH=ON
(cd "$LANZHOU_ROOT/build-test" && ctest --output-on-failure "$@")

# The Debian package, built as the README says, passes lintian without an error or a warning
# (docs/DEVELOPING.md explains the notes it still prints).
if [ "${LANZHOU_SKIP_PACKAGE:-0}" != 1 ]; then
    "$LANZHOU_ROOT/scripts/package.sh"
    lintian --fail-on error,warning --display-info "$LANZHOU_ROOT"/build-package/lanzhou_*.deb
fi

if [ "${LANZHOU_SKIP_SANITIZERS:-0}" != 1 ]; then
    build "$LANZHOU_ROOT/build-asan" all -DLANZHOU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DLANZHOU_BENCH=ON
    (cd "$LANZHOU_ROOT/build-asan" && ctest --output-on-failure "$@")
fi
