// SPDX-License-Identifier: BSD-2-Clause
// The real instructions behind the processor seam, linked into the images only.
#include "Processor.h"

extern "C" {

// IN and OUT move one value of their width between AL/AX/EAX and the port in DX. The memory
// clobber keeps every memory access on its side: a port write may start a device's DMA from a
// record just stored, and a port read may report data a device has just written.
UINT8 CpuIn8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

void CpuOut8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port) : "memory");
}

UINT16 CpuIn16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

void CpuOut16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port) : "memory");
}

UINT32 CpuIn32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port) : "memory");
  return Value;
}

void CpuOut32(UINT16 Port, UINT32 Value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port) : "memory");
}

// REP INSB stores RCX bytes from port DX at RDI, stepping RDI by the direction flag, which
// CLD clears so that the bytes land lowest address first.
void CpuInString8(UINT16 Port, UINTN Count, UINT8 *Buffer) {
  __asm__ __volatile__("cld\n\trep insb" : "+D"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}

// CPUID reads processor and hypervisor facts; ECX selects sub-leaf 0.
void CpuCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 A, B, C, D;
  __asm__ __volatile__("cpuid" : "=a"(A), "=b"(B), "=c"(C), "=d"(D) : "a"(Leaf), "c"(0));
  *Eax = A;
  *Ebx = B;
  *Ecx = C;
  *Edx = D;
}

// RDMSR returns the model-specific register selected by ECX in EDX:EAX.
UINT64 CpuReadMsr(UINT32 Index) {
  UINT32 Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (static_cast<UINT64>(High) << 32) | Low;
}

// PUSHFQ/POPQ copy RFLAGS; the images have no red zone, so the push below RSP is safe.
UINT64 CpuReadFlags(void) {
  UINT64 Flags;
  __asm__ __volatile__("pushfq\n\tpopq %0" : "=r"(Flags) : : "memory");
  return Flags;
}

// CLI and STI clear and set RFLAGS.IF; the memory clobber keeps accesses on their side.
void CpuDisableInterrupts(void) {
  __asm__ __volatile__("cli" : : : "memory");
}

void CpuEnableInterrupts(void) {
  __asm__ __volatile__("sti" : : : "memory");
}

// PAUSE tells the processor that this is a spin-wait loop.
void CpuPause(void) {
  __asm__ __volatile__("pause" : : : "memory");
}

// RDTSC returns the time-stamp counter in EDX:EAX. The memory clobber keeps the work being
// timed on its side of the read.
UINT64 CpuReadTimeStampCounter(void) {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High) : : "memory");
  return (static_cast<UINT64>(High) << 32) | Low;
}

// Volatile loads of exactly their width: device registers must see one access each.
UINT8 CpuLoad8(UINT64 Address) {
  return *reinterpret_cast<volatile UINT8 *>(Address);
}

UINT32 CpuLoad32(UINT64 Address) {
  return *reinterpret_cast<volatile UINT32 *>(Address);
}

UINT64 CpuLoad64(UINT64 Address) {
  return *reinterpret_cast<volatile UINT64 *>(Address);
}

} // extern "C"
