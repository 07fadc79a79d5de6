# shellcheck shell=bash
# Sourced by scripts/demo and scripts/test: installs the Debian packages that
# a script needs and this machine lacks, in one apt-get run, and says which.
#
#   need_command COMMAND PACKAGE   PACKAGE gives COMMAND
#   need_package PACKAGE           a library or data package, asked of dpkg;
#                                  PACKAGE:ARCH for another architecture's
#   need_architecture ARCH         dpkg may install ARCH's packages beside
#                                  the machine's own (multiarch)
#   need_file GLOB PACKAGE         PACKAGE gives a file matching GLOB
#   install_needs WHO              installs what the calls above found missing

needs_missing=()
needs_architectures=()

need_command() {
  command -v "$1" >/dev/null 2>&1 || needs_missing+=("$2")
}

need_package() {
  dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii' || needs_missing+=("$1")
}

need_file() {
  compgen -G "$1" >/dev/null || needs_missing+=("$2")
}

need_architecture() {
  [ "$(dpkg --print-architecture)" = "$1" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" || needs_architectures+=("$1")
}

install_needs() {
  local who=$1
  ((${#needs_missing[@]} + ${#needs_architectures[@]})) || return 0
  # One package may be asked for by two needs.
  local packages=()
  if ((${#needs_missing[@]})); then
    # A here-string, not a process substitution: that needs /dev/fd, which
    # a fresh root without /proc lacks.
    mapfile -t packages <<<"$(printf '%s\n' "${needs_missing[@]}" | sort -u)"
    echo "$who: installing ${packages[*]} (missing on this machine)"
  fi
  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "$who: need root or sudo to install ${packages[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  local architecture
  for architecture in "${needs_architectures[@]}"; do
    echo "$who: adding the architecture $architecture to dpkg, for its packages"
    "${sudo[@]}" dpkg --add-architecture "$architecture"
  done
  # Never a question on the terminal: the scripts also run with no one there.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  if ((${#needs_missing[@]})); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" </dev/null >/dev/null
  fi
  needs_missing=()
  needs_architectures=()
}
