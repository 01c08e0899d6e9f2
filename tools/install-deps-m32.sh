#!/bin/sh
# Installs what the 32-bit x86 build needs besides the 64-bit packages, only
# what is missing: the i386 architecture, the multilib compiler and the i386
# builds of the libraries the programs and tests link.
# Usage: tools/install-deps-m32.sh [package ...]   (extra packages are added)
set -e
cd "$(dirname "$0")"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    echo "Adding the i386 architecture"
    $sudo dpkg --add-architecture i386
fi
# install-deps.sh refreshes the package lists whenever something is missing,
# so the i386 lists are fetched together with the first i386 package.
exec ./install-deps.sh g++-multilib libjsoncpp-dev:i386 libgtest-dev:i386 libgmock-dev:i386 "$@"
