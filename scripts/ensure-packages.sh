# Sourced by the scripts: installs the Debian packages they need that are
# missing (with sudo unless running as root).
#   ensure_purposes build run ...   every package of scripts/packages.txt
#                                   that serves one of the purposes named
#   packages_for build run ...      prints those packages, one a line

packages_for() {
  awk -v wanted="$*" '
    BEGIN { n = split(wanted, list, " "); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    /^[ \t]*(#|$)/ { next }
    { m = split($1, purposes, ","); for (i = 1; i <= m; i++) if (purposes[i] in want) { print $2; break } }
  ' "$(dirname "${BASH_SOURCE[0]}")/packages.txt"
}

ensure_packages() {
  local missing=() p sudo_cmd=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  # sudo resets the environment, so the setting goes in through env.
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

ensure_purposes() {
  local packages
  mapfile -t packages < <(packages_for "$@")
  [ ${#packages[@]} -gt 0 ] || { echo "no packages for: $*" >&2; return 1; }
  ensure_packages "${packages[@]}"
}
