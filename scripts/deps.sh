#!/usr/bin/env bash
# What building and testing the suite needs, for scripts/demo and scripts/test.
#
# qz_install_deps: installs the Debian packages that are missing (as root,
# with apt-get); otherwise names them and fails.  Where the Debian package
# query (dpkg-query) is not there, no package is checked: the build is tried
# and qz_configure says which library it did not find.
#
# qz_configure BUILD_DIR CMAKE_ARGS...: configures the build tree; on a
# failure it names what CMake could not find and how to get it.
qz_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest
             libbenchmark-dev libncurses-dev libsqlite3-dev tmux python3)
# The counters-over-SSH test (network namespaces, sshd, ssh) runs as root
# only: these are installed when the script runs as root, and otherwise the
# test skips with a message.
qz_root_test_packages=(openssh-server openssh-client iproute2)

qz_install_deps() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "No Debian package query here (dpkg-query): trying the build as it is." >&2
    command -v cmake >/dev/null 2>&1 || {
      echo "cmake is not installed: install cmake (3.20 or later), a C++20 compiler," \
           "pkg-config, ncursesw, GoogleTest, Google Benchmark and SQLite 3." >&2
      return 1; }
    return 0
  fi
  qz_install_packages "${qz_packages[@]}" || return 1
  if [ "$(id -u)" -eq 0 ]; then
    qz_install_packages "${qz_root_test_packages[@]}"
  fi
}

qz_configure() {
  local build=$1 log
  shift
  log=$(mktemp)
  if cmake -S . -B "$build" "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  # The libraries the build looks for, and where they usually come from.
  local found=0 pattern lib pkg
  while IFS=';' read -r pattern lib pkg; do
    if grep -qE "$pattern" "$log"; then
      echo "The build needs $lib, which was not found (Debian: $pkg)." >&2
      found=1
    fi
  done <<'TABLE'
Package 'ncursesw'.*not found|No package 'ncursesw';the ncursesw library;libncurses-dev
Could NOT find PkgConfig;pkg-config;pkg-config
Could NOT find GTest;GoogleTest;libgtest-dev libgmock-dev
provided by "benchmark"|Could NOT find benchmark;Google Benchmark;libbenchmark-dev
Could NOT find SQLite3;SQLite 3;libsqlite3-dev
No CMAKE_CXX_COMPILER could be found;a C++20 compiler;g++
TABLE
  [ $found -eq 1 ] || echo "CMake could not configure the build:" >&2
  sed -n '/CMake Error/,$p' "$log" | head -20 >&2
  rm -f "$log"
  return 1
}

# qz_install_packages PACKAGE...: installs those of the Debian packages that
# are missing (as root, with apt-get); otherwise names them and fails.
qz_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2; return 1; }
  else
    echo "Missing packages; please install them: ${missing[*]}" >&2
    return 1
  fi
}

# What scripts/fuzz needs besides: clang with its libFuzzer runtime.
qz_install_fuzz_deps() {
  qz_install_packages clang libclang-rt-14-dev
}
