# SPDX-License-Identifier: BSD-2-Clause
# The Secure Boot parts of run-scenario, which sources this file. The VM runs the first OVMF
# image that can enforce Secure Boot (secure_boot_firmware) with a copy of
# OVMF_VARS_4M.snakeoil.fd, whose db holds the snakeoil certificate that the build's test images
# are signed with (db.crt in the signed directory), and Secure Boot on.
#
# What these scenarios prove: this OVMF, enforcing Secure Boot, loads and starts the signed
# test application and the signed drivers, which then do their whole job; it refuses (with
# EFI_ACCESS_DENIED, leaving no image and no memory behind) the same drivers unsigned, signed
# with a key that is not in db, changed after signing, or followed by the padding a naive ROM
# slot adds; and the EFI slots of a ROM made by igd-rom verify (signed images) or not (unsigned
# or wrongly signed ones) when loaded from the bytes the firmware holds for the device's ROM.
# What they do not prove: that OVMF itself checks option ROM images (this build starts them
# unchecked), that another firmware's policy agrees, that Microsoft's keys or a dbx would
# accept the images, or anything about keys other than the test key.
# Its variables come from run-scenario, which sources it, and some it sets for run-scenario.
# shellcheck disable=SC2154,SC2034

# What an OVMF image can do, read from the drivers it holds: "secure-boot" when it has
# SecureBootConfigDxe, which OVMF carries only when built with Secure Boot, then "smm" when it
# has an MM core, which OVMF carries only when built to require SMM.
SECURE_BOOT_CONFIG_DXE=F0E6A44F-7195-41C3-AC64-54F202CD0A21
secure_boot_abilities() { # firmware
  local scan
  scan="$("$rom_tool" scan "$1" 2>/dev/null)" || return 0
  grep -q "file=$SECURE_BOOT_CONFIG_DXE " <<<"$scan" || return 0
  if grep -q ' type=0x0d(mm-core) ' <<<"$scan"; then
    echo "secure-boot smm"
  else
    echo secure-boot
  fi
}

# Picks the code image: OVMF_CODE_4M.fd where it can do Secure Boot without SMM (Debian 12's,
# on both machines), else OVMF_CODE_4M.secboot.fd (OVMF_SECURE_CODE), whose variable store
# lives in SMRAM: it needs q35 with SMM and the flash open to SMM alone, and stops on the pc
# machine, which has no SMRAM it can lock; there the scenario is skipped (exit 77), saying so.
# Sets ovmf_code and secure_smm (yes or no).
secure_boot_firmware() {
  local abilities
  [ -x "$rom_tool" ] || die "missing igd-rom $rom_tool, which reads the firmware's drivers"
  secure_smm=no
  abilities="$(secure_boot_abilities "$ovmf_code")"
  [ "$abilities" = secure-boot ] && return 0
  # A missing image has no abilities: the scenario is skipped, saying so.
  abilities="$(secure_boot_abilities "$ovmf_secure_code")"
  case "$abilities" in
  secure-boot) ovmf_code="$ovmf_secure_code" ;;
  "secure-boot smm")
    if [ "$machine" != q35 ]; then
      echo "SKIPPED $scenario: this OVMF enforces Secure Boot only with SMM" \
        "($ovmf_secure_code; $ovmf_code has no Secure Boot), which the $machine machine lacks"
      exit 77
    fi
    ovmf_code="$ovmf_secure_code"
    secure_smm=yes
    ;;
  *)
    echo "SKIPPED $scenario: neither $ovmf_code nor $ovmf_secure_code can do Secure Boot"
    exit 77
    ;;
  esac
}

# The second key pair, not in db, made afresh for each run in the work directory.
secure_boot_other_key() {
  [ -e "$work/other.key" ] && return
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quorvel test key not in db" \
    -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null ||
    die "openssl could not make the second key pair in $work"
}

secure_boot_sign_other() { # in out
  sbsign --key "$work/other.key" --cert "$work/other.crt" --output "$2" "$1" >/dev/null 2>&1 ||
    die "sbsign could not sign $1 with the second key"
}

# Inverts the first byte of the first section's raw data (just past the headers): a change
# after signing that the signature's hash covers.
secure_boot_tamper() { # file
  local lfanew headers byte
  lfanew=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  headers=$(od -An -tu4 -j$((lfanew + 24 + 60)) -N4 "$1" | tr -d ' ')
  byte=$(od -An -tu1 -j"$headers" -N1 "$1" | tr -d ' ')
  printf %b "\\x$(printf %02x $((byte ^ 0xFF)))" |
    dd of="$1" bs=1 seek="$headers" conv=notrunc status=none
}

# What a ROM slot of 512-byte units adds after an image that starts 0x40 bytes into its slot,
# when nothing keeps the padding out of the signature's hash.
secure_boot_pad_naively() { # file
  local size
  size=$(stat -c %s "$1")
  truncate -s $(((0x40 + size + 511) / 512 * 512 - 0x40)) "$1"
}

# The volume: the signed application and drivers in place of the unsigned ones, and in \sb\
# each driver in the forms the firmware must refuse, named in the expectations in that order.
secure_boot_volume() {
  local name
  [ -e "$ovmf_secure_vars" ] || die "missing $ovmf_secure_vars (scripts/install-deps)"
  for name in E2eApp Quorvel Vantrel; do
    [ -e "$signed_dir/$name.efi" ] || die "missing $signed_dir/$name.efi (build first)"
  done
  cp "$signed_dir/E2eApp.efi" "$fat/EFI/BOOT/BOOTX64.EFI"
  echo "secureboot on" >>"$fat/e2e/expect.txt"
  [ "$drivers" = load ] || return 0
  cp "$signed_dir/Quorvel.efi" "$signed_dir/Vantrel.efi" "$fat/"
  secure_boot_other_key
  mkdir -p "$fat/sb"
  for name in Quorvel Vantrel; do
    cp "$efi_dir/$name.efi" "$fat/sb/$name-unsigned.efi"
    secure_boot_sign_other "$efi_dir/$name.efi" "$fat/sb/$name-other-key.efi"
    cp "$signed_dir/$name.efi" "$fat/sb/$name-tampered.efi"
    secure_boot_tamper "$fat/sb/$name-tampered.efi"
    cp "$signed_dir/$name.efi" "$fat/sb/$name-padded.efi"
    secure_boot_pad_naively "$fat/sb/$name-padded.efi"
    printf 'refuse %s\n' "$name-unsigned.efi" "$name-other-key.efi" "$name-tampered.efi" \
      "$name-padded.efi" >>"$fat/e2e/expect.txt"
  done
}

# The ROM: both signed drivers, then the empty driver signed with the second key and unsigned.
# This OVMF starts all four without checking them; the application then loads each slot from
# the firmware's copy of the ROM and expects the first two to verify and the others not.
secure_boot_rom() { # rom
  local empty="$efi_dir/EmptyDriver.efi"
  [ -e "$empty" ] || die "missing $empty (build first)"
  secure_boot_other_key
  secure_boot_sign_other "$empty" "$work/EmptyDriver-other-key.efi"
  "$rom_tool" pack --vendor 8086 --device 3e92 -o "$1" "$signed_dir/Quorvel.efi" \
    "$signed_dir/Vantrel.efi" "$work/EmptyDriver-other-key.efi" "$empty" 2>"$work/pack.log" ||
    die "igd-rom pack failed: $(cat "$work/pack.log")"
  grep -q "mixes signed images" "$work/pack.log" || die "igd-rom pack did not warn of the mix"
  # The tool's own verdict, for the log; the firmware's is the application's.
  "$rom_tool" list --cert "$signed_dir/db.crt" "$1" >"$work/list.log" 2>&1 || true
  printf '%s\n' "rom-device 0x5" "rom-slot verify" "rom-slot verify" "rom-slot refuse" \
    "rom-slot refuse" >>"$fat/e2e/expect.txt"
}
