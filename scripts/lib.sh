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
