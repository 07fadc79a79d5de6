# shellcheck shell=bash
# Sourced by scripts/demo, scripts/package and scripts/test: installs the
# Debian packages that a script needs and this machine lacks, in one apt-get
# run, and says which.
#
#   need_command COMMAND PACKAGE   PACKAGE gives COMMAND
#   need_package PACKAGE           a library or data package, asked of dpkg;
#                                  PACKAGE:ARCH for another architecture's
#   need_architecture ARCH         dpkg may install ARCH's packages beside
#                                  the machine's own (multiarch)
#   need_file GLOB PACKAGE         PACKAGE gives a file matching GLOB
#   install_needs WHO              installs what the calls above found missing
#
# With needs_list_only=1 set before the calls, each need counts as missing
# whatever the machine has, and install_needs prints them in place of
# installing: one package to a line, then "architecture ARCH" for each
# architecture, each once and sorted. That is what a fresh machine would be
# given, and it asks nothing of this one (not even dpkg).

needs_missing=()
needs_architectures=()
needs_list_only=${needs_list_only:-0}

need_command() {
  if ((needs_list_only)) || ! command -v "$1" >/dev/null 2>&1; then needs_missing+=("$2"); fi
}

need_package() {
  if ((needs_list_only)) || ! dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; then
    needs_missing+=("$1")
  fi
}

need_file() {
  if ((needs_list_only)) || ! compgen -G "$1" >/dev/null; then needs_missing+=("$2"); fi
}

need_architecture() {
  if ((needs_list_only)) ||
    { [ "$(dpkg --print-architecture)" != "$1" ] && ! dpkg --print-foreign-architectures | grep -qx "$1"; }; then
    needs_architectures+=("$1")
  fi
}

install_needs() {
  local who=$1
  if ((needs_list_only)); then
    if ((${#needs_missing[@]})); then printf '%s\n' "${needs_missing[@]}" | sort -u; fi
    if ((${#needs_architectures[@]})); then printf 'architecture %s\n' "${needs_architectures[@]}" | sort -u; fi
    needs_missing=()
    needs_architectures=()
    return 0
  fi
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
