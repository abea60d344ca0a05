#!/usr/bin/env bash
# Installs what building and testing the suite needs, when it is missing.
# As root it uses apt-get; otherwise it names the missing packages and fails.
qz_install_deps() {
  local pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest
              libbenchmark-dev libncurses-dev libsqlite3-dev tmux python3)
  local missing=()
  for p in "${pkgs[@]}"; do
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
