# SPDX-License-Identifier: BSD-2-Clause
# Bash completion for igd-rom: its commands, each command's options, file names where a file
# is expected (the images, the ROM, the firmware, -o, --cert, --gop-from, --opregion),
# directories for try's --work, and nothing where the user types a value (an id, a GUID, an
# image's index, a ROM image's index, seconds). Needs bash-completion's helpers.

_igd_rom() {
  local cur prev words cword split
  _init_completion -s || return
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "pack list extract scan extract-gop try --help --version" \
      -- "$cur")
    return
  fi
  case "$prev" in
  -o | --cert | --gop-from | --opregion)
    _filedir
    return
    ;;
  --work)
    _filedir -d
    return
    ;;
  --device | --vendor | --gop-guid | --rom-image | --timeout) return ;;
  esac
  "$split" && return
  local options
  case "${words[1]}" in
  pack) options="--device --vendor -o --gop-from --gop-guid --rom-image" ;;
  list) options="--cert" ;;
  extract) options="--force --raw -o" ;;
  scan) options="--json" ;;
  extract-gop) options="--gop-guid --rom-image -o" ;;
  try) options="--opregion --device --timeout --work" ;;
  *) return ;;
  esac
  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # extract takes the ROM, then the image's index: a file name only for the first.
  if [ "${words[1]}" = extract ]; then
    local i files=0
    for ((i = 2; i < cword; i++)); do
      case "${words[i]}" in
      -o) ((i++)) ;;
      -*) ;;
      *) ((files++)) ;;
      esac
    done
    ((files == 0)) || return
  fi
  _filedir
}
complete -F _igd_rom igd-rom
