# SPDX-License-Identifier: BSD-2-Clause
# Bash completion for igd-dryrun: its options, the machines of --machine, file names for the
# OpRegion, --vbt-out and the drivers' host builds, and nothing where the user types a number
# (a release, a size, an id, a class code). Needs bash-completion's helpers.

_igd_dryrun() {
  # _init_completion sets all five; igd-dryrun, without commands, needs no word's place.
  # shellcheck disable=SC2034
  local cur prev words cword split
  _init_completion -s || return
  case "$prev" in
  --machine)
    mapfile -t COMPREPLY < <(compgen -W "q35 pc" -- "$cur")
    return
    ;;
  --vbt-out | --quorvel | --vantrel)
    _filedir
    return
    ;;
  --qemu-version | --bdsm-size | --device | --class) return ;;
  esac
  "$split" && return
  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--qemu-version --bdsm-size --machine --device --class \
      --vbt-out --quorvel --vantrel --help --version" -- "$cur")
    return
  fi
  _filedir
}
complete -F _igd_dryrun igd-dryrun
