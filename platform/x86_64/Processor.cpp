// The real instructions behind the processor seam, linked into the images only.
#include "Processor.h"

extern "C" {

// IN and OUT move one value of their width between AL/AX/EAX and the port in DX.
UINT8 CpuIn8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void CpuOut8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

UINT16 CpuIn16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void CpuOut16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port));
}

UINT32 CpuIn32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void CpuOut32(UINT16 Port, UINT32 Value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port));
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

// TDCALL (66 0F 01 CC) hands RAX and the registers it names to the TDX module or, through
// TDG.VP.VMCALL, to the hypervisor. The whole register file comes from *Registers and goes back
// there. The registers this calling convention preserves are saved around the call; RCX, RDX
// and R8 to R11 are cleared before returning so that no value from outside the trust domain
// lingers in them.
__attribute__((naked)) void CpuTdCall(CPU_REGISTERS *Registers) {
  __asm__ __volatile__("pushq %%rbx\n\t"
                       "pushq %%rbp\n\t"
                       "pushq %%rsi\n\t"
                       "pushq %%rdi\n\t"
                       "pushq %%r12\n\t"
                       "pushq %%r13\n\t"
                       "pushq %%r14\n\t"
                       "pushq %%r15\n\t"
                       "pushq %%rcx\n\t"
                       "movq 0x00(%%rcx), %%rax\n\t"
                       "movq 0x08(%%rcx), %%rbx\n\t"
                       "movq 0x18(%%rcx), %%rdx\n\t"
                       "movq 0x20(%%rcx), %%rsi\n\t"
                       "movq 0x28(%%rcx), %%rdi\n\t"
                       "movq 0x30(%%rcx), %%rbp\n\t"
                       "movq 0x38(%%rcx), %%r8\n\t"
                       "movq 0x40(%%rcx), %%r9\n\t"
                       "movq 0x48(%%rcx), %%r10\n\t"
                       "movq 0x50(%%rcx), %%r11\n\t"
                       "movq 0x58(%%rcx), %%r12\n\t"
                       "movq 0x60(%%rcx), %%r13\n\t"
                       "movq 0x68(%%rcx), %%r14\n\t"
                       "movq 0x70(%%rcx), %%r15\n\t"
                       "movq 0x10(%%rcx), %%rcx\n\t"
                       ".byte 0x66, 0x0f, 0x01, 0xcc\n\t"
                       "xchgq %%rcx, (%%rsp)\n\t"
                       "movq %%rax, 0x00(%%rcx)\n\t"
                       "movq %%rbx, 0x08(%%rcx)\n\t"
                       "movq %%rdx, 0x18(%%rcx)\n\t"
                       "movq %%rsi, 0x20(%%rcx)\n\t"
                       "movq %%rdi, 0x28(%%rcx)\n\t"
                       "movq %%rbp, 0x30(%%rcx)\n\t"
                       "movq %%r8, 0x38(%%rcx)\n\t"
                       "movq %%r9, 0x40(%%rcx)\n\t"
                       "movq %%r10, 0x48(%%rcx)\n\t"
                       "movq %%r11, 0x50(%%rcx)\n\t"
                       "movq %%r12, 0x58(%%rcx)\n\t"
                       "movq %%r13, 0x60(%%rcx)\n\t"
                       "movq %%r14, 0x68(%%rcx)\n\t"
                       "movq %%r15, 0x70(%%rcx)\n\t"
                       "popq %%rax\n\t"
                       "movq %%rax, 0x10(%%rcx)\n\t"
                       "xorl %%ecx, %%ecx\n\t"
                       "xorl %%edx, %%edx\n\t"
                       "xorl %%r8d, %%r8d\n\t"
                       "xorl %%r9d, %%r9d\n\t"
                       "xorl %%r10d, %%r10d\n\t"
                       "xorl %%r11d, %%r11d\n\t"
                       "popq %%r15\n\t"
                       "popq %%r14\n\t"
                       "popq %%r13\n\t"
                       "popq %%r12\n\t"
                       "popq %%rdi\n\t"
                       "popq %%rsi\n\t"
                       "popq %%rbp\n\t"
                       "popq %%rbx\n\t"
                       "retq"
                       :
                       :
                       : "memory");
}

} // extern "C"
