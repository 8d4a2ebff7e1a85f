#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-base-dev-tools libgl-dev
      libcli11-dev libfmt-dev libxxhash-dev libssl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      mdbtools xz-utils
      clang-14 libclang-rt-14-dev)  # clang: the libFuzzer targets (scripts/fuzz.sh)
[ "${WITH_XVFB:-0}" = 1 ] && pkgs+=(xvfb xauth)
pkgs+=(qt6-base-private-dev)  # the window tests queue input as the window system does
# One dpkg-query for all of them: each call costs a read of dpkg's database.
installed=$'\n'$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${pkgs[@]}" 2>/dev/null || true)$'\n'
missing=()
for p in "${pkgs[@]}"; do
  [[ $installed == *$'\n'"installed $p"$'\n'* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
