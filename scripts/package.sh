#!/usr/bin/env bash
# Builds the Debian package build-package/lanzhou_<version>_<arch>.deb: the program, its echo helper
# and everything `cmake --install` puts under /usr, compiled with Debian's hardening flags.
source "$(dirname "$0")/common.sh"

install_packages
dir=$LANZHOU_ROOT/build-package
# Debian's flags for packages: optimisation, fortified functions, stack protector, full RELRO.
flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
flags="$flags $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
build "$dir" all -DCMAKE_BUILD_TYPE=None -DLANZHOU_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
rm -f "$dir"/lanzhou_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/lanzhou_*.deb)
echo "The Debian package: $package"
