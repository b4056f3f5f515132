// SPDX-License-Identifier: BSD-2-Clause
// debugcon-write: copies standard input to QEMU's debug console, I/O port 0xE9, one OUT per
// byte, so that the initramfs's check reaches the same channel as the test application. Linux
// user space may use the port once ioperm has granted it, which root may ask for.
//
// Built static and without any C library: _start is ours, and the three system calls it needs
// are made directly. It exits 0 when all of its input went out, 1 when ioperm or a read failed.
#include <cstddef>
#include <cstdint>

namespace {

constexpr long kSysRead = 0;
constexpr long kSysIoperm = 173;
constexpr long kSysExit = 60;
constexpr unsigned short kDebugconPort = 0xE9;

long Syscall3(long Number, long First, long Second, long Third) {
  long Result;
  __asm__ __volatile__("syscall"
                       : "=a"(Result)
                       : "a"(Number), "D"(First), "S"(Second), "d"(Third)
                       : "rcx", "r11", "memory");
  return Result;
}

void Out8(unsigned short Port, std::uint8_t Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

int CopyInput() {
  if (Syscall3(kSysIoperm, kDebugconPort, 1, 1) != 0) {
    return 1;
  }
  std::uint8_t Buffer[512];
  for (;;) {
    long Count = Syscall3(kSysRead, 0, reinterpret_cast<long>(Buffer), sizeof(Buffer));
    if (Count == 0) {
      return 0;
    }
    if (Count < 0) {
      return 1;
    }
    for (long Index = 0; Index < Count; Index++) {
      Out8(kDebugconPort, Buffer[Index]);
    }
  }
}

} // namespace

extern "C" [[noreturn]] void DebugconWriteMain() {
  Syscall3(kSysExit, CopyInput(), 0, 0);
  __builtin_unreachable();
}

// The kernel enters with the stack 16-byte aligned and no return address on it; the call
// pushes one, as every function expects to find.
__asm__(".globl _start\n"
        "_start:\n\t"
        "xorl %ebp, %ebp\n\t"
        "andq $-16, %rsp\n\t"
        "call DebugconWriteMain\n\t"
        "hlt\n");
