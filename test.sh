#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
# Xvfb, xdotool and xclip: some tests run the real program on a real X server.
# btrfs-progs, xfsprogs and acl: the file tests save on copy-on-write disks and to files with
# access lists; bindfs, fusefat and dosfstools: through FUSE, onto a btrfs and onto a FAT
# without chmod; libfuse3-dev, fuse3 and pkg-config: through a FUSE disk built with the tests
# that lies as a test tells it.
./tools/install-deps.sh xvfb xdotool xclip btrfs-progs xfsprogs acl bindfs fusefat dosfstools \
  libfuse3-dev fuse3 pkg-config
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs" --target test_formula test_core test_ui velmora drag_source_editor leak_canary
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
