# SPDX-License-Identifier: BSD-2-Clause
# Bash completion for igd-host: its commands, each command's options, a directory for --root,
# file names for -o, --qemu, --rom and --libvirt-xml, and nothing for the QEMU release of
# --qemu-version, which the user types. Needs bash-completion's helpers.

_igd_host() {
  local cur prev words cword split
  _init_completion -s || return
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "check opregion --help --version" -- "$cur")
    return
  fi
  case "$prev" in
  --root)
    _filedir -d
    return
    ;;
  -o | --qemu | --rom | --libvirt-xml)
    _filedir
    return
    ;;
  --qemu-version) return ;;
  esac
  "$split" && return
  local options
  case "${words[1]}" in
  check) options="--json --root --qemu --qemu-version --rom --libvirt-xml" ;;
  opregion) options="-o --root" ;;
  *) return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _igd_host igd-host
