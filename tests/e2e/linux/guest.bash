# SPDX-License-Identifier: BSD-2-Clause
# The Linux scenarios' part of run-scenario, sourced by it: the guest on the volume before the
# boot, and the initramfs's verdict after it. The test application hands over to the kernel
# (\linux\vmlinuz, with \linux\initrd.img) once its own checks are done.
# Its variables come from run-scenario, which sources it.
# shellcheck disable=SC2154

# linux_guest_missing GUEST_DIR HELPER: why the guest cannot be put on the volume; empty when
# it can.
linux_guest_missing() {
  local file
  for file in "$1/vmlinuz" "$1/qemu_fw_cfg.ko" "$1/busybox"; do
    [ -s "$file" ] || { echo "$file is missing"; return; }
  done
  [ -x "$2" ] || echo "the helper $2 is missing (build first)"
}

# linux_put_on_volume GUEST_DIR HELPER FAT
linux_put_on_volume() {
  mkdir -p "$3/linux"
  cp "$1/vmlinuz" "$3/linux/vmlinuz"
  "$(dirname "${BASH_SOURCE[0]}")/make-initramfs" "$1" "$2" "$3/linux/initrd.img"
}

# linux_judge MODE DEBUGCON: appends to failures what Linux's lines on the debug console show.
# "check" wants its closing line with nothing failed; "control" wants the check to have
# refused the addresses the drivers did not place: the bytes of each, although they lie in
# ACPI NVS, and the stolen memory's Reserved range.
linux_judge() {
  local mode="$1" log="$2" summary
  summary="$(grep -E '^linux: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)"
  if [ -z "$summary" ]; then
    local why="no hand-over, or the kernel stopped early; see serial.log"
    failures+=("Linux's check wrote no closing line ($why)")
    return
  fi
  if [ "$mode" = check ]; then
    [[ "$summary" =~ ^linux:\ [1-9][0-9]*\ passed,\ 0\ failed$ ]] ||
      failures+=("Linux's check reports: ${summary#linux: }")
    return
  fi
  if ! grep -q '^linux: FAIL: the bytes at ' "$log" ||
    grep -q '^linux: pass: the bytes at ' "$log"; then
    failures+=("the control: Linux's check took bytes that are no OpRegion copy for one")
  fi
  local untested="so the byte comparison was not put to the test"
  grep -q '^linux: pass: ACPI NVS in /proc/iomem contains the OpRegion copy' "$log" ||
    failures+=("the control: the address given lies outside ACPI NVS, $untested")
  grep -q '^linux: FAIL: a Reserved range of /proc/iomem is the stolen memory' "$log" ||
    failures+=("the control: Linux's check took a moved stolen-memory block for the real one")
}
