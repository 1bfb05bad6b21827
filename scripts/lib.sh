# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts: install the Debian packages a script needs.
# need_packages PACKAGE... : installs the missing ones when running as root
# (apt-get update first: a fresh machine has no package lists), otherwise
# names them and stops.

need_packages() {
  missing=""
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing="$missing $package"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing </dev/null
  else
    echo "Please install these Debian packages first:$missing"
    echo "  sudo apt-get install$missing"
    exit 1
  fi
}

# The tools of the fixtures live in /usr/sbin as well.
export PATH="$PATH:/usr/sbin:/sbin"

# fetch_photographs DIR : real photographs for the picture tests, taken once
# from a Debian wallpaper package (apt-get download, no install) into DIR:
# a 4:2:2 photograph, two 4:4:4 ones (one with an EXIF thumbnail) and the
# first 64 KiB of a progressive one. When the package cannot be had, says so
# and goes on: the tests that need the photographs are skipped.
photographs_package=lomiri-wallpapers-20.04
fetch_photographs() {
  dir=$1
  [ -f "$dir/fetched" ] && return 0
  work="$dir/package"
  rm -rf "$work" && mkdir -p "$work"
  if ! (cd "$work" && apt-get download -qq "$photographs_package" </dev/null >/dev/null 2>&1); then
    # A machine whose package lists are old or missing.
    if [ "$(id -u)" -eq 0 ]; then apt-get update -qq </dev/null >/dev/null 2>&1 || true; fi
    if ! (cd "$work" && apt-get download -qq "$photographs_package" </dev/null >/dev/null 2>&1); then
      echo "No photographs for the picture tests: apt-get download $photographs_package failed"
      rm -rf "$work"
      return 0
    fi
  fi
  from="$work/tree/usr/share/backgrounds"
  if dpkg-deb -x "$work"/*.deb "$work/tree" &&
    cp "$from/Kleiber_by_Lukas_Baubkus.jpg" "$dir/photograph-422.jpg" &&
    cp "$from/Fossa_by_Jasper_Roks.jpg" "$dir/photograph-444.jpg" &&
    cp "$from/Painting-Colors_by__herobrine7gamer.jpg" "$dir/photograph-444-exif.jpg" &&
    head -c 65536 "$from/Infinite-Sea_by_Aury88.jpg" >"$dir/photograph-progressive-head.jpg"; then
    touch "$dir/fetched"
  else
    echo "No photographs for the picture tests: $photographs_package holds other files now"
  fi
  rm -rf "$work"
}
