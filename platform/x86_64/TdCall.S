// SPDX-License-Identifier: BSD-2-Clause
// void CpuTdCall(CPU_REGISTERS *Registers)
//
// TDCALL (66 0F 01 CC) hands RAX and the registers it names to the TDX module or, through
// TDG.VP.VMCALL, to the hypervisor. The whole register file comes from *Registers and goes back
// there. The registers that the x64 calling convention preserves are saved around the call;
// RCX, RDX and R8 to R11 are cleared before returning so that no value from outside the trust
// domain lingers in them. Registers arrives in RCX, which TDCALL itself takes as an input, so
// the pointer waits on the stack while the call runs.
//
// The offsets are CPU_REGISTERS's, pinned by static_assert in include/Processor.h.

#define RAX 0x00
#define RBX 0x08
#define RCX 0x10
#define RDX 0x18
#define RSI 0x20
#define RDI 0x28
#define RBP 0x30
#define R8 0x38
#define R9 0x40
#define R10 0x48
#define R11 0x50
#define R12 0x58
#define R13 0x60
#define R14 0x68
#define R15 0x70

        .text
        .globl  CpuTdCall
        .def    CpuTdCall
        .scl    2
        .type   32
        .endef
        .p2align 4
CpuTdCall:
        pushq   %rbx
        pushq   %rbp
        pushq   %rsi
        pushq   %rdi
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        pushq   %rcx

        movq    RAX(%rcx), %rax
        movq    RBX(%rcx), %rbx
        movq    RDX(%rcx), %rdx
        movq    RSI(%rcx), %rsi
        movq    RDI(%rcx), %rdi
        movq    RBP(%rcx), %rbp
        movq    R8(%rcx), %r8
        movq    R9(%rcx), %r9
        movq    R10(%rcx), %r10
        movq    R11(%rcx), %r11
        movq    R12(%rcx), %r12
        movq    R13(%rcx), %r13
        movq    R14(%rcx), %r14
        movq    R15(%rcx), %r15
        movq    RCX(%rcx), %rcx

        .byte   0x66, 0x0f, 0x01, 0xcc

        // The returned RCX goes to the stack slot, the pointer comes back from it.
        xchgq   %rcx, (%rsp)
        movq    %rax, RAX(%rcx)
        movq    %rbx, RBX(%rcx)
        movq    %rdx, RDX(%rcx)
        movq    %rsi, RSI(%rcx)
        movq    %rdi, RDI(%rcx)
        movq    %rbp, RBP(%rcx)
        movq    %r8, R8(%rcx)
        movq    %r9, R9(%rcx)
        movq    %r10, R10(%rcx)
        movq    %r11, R11(%rcx)
        movq    %r12, R12(%rcx)
        movq    %r13, R13(%rcx)
        movq    %r14, R14(%rcx)
        movq    %r15, R15(%rcx)
        popq    %rax
        movq    %rax, RCX(%rcx)

        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %r8d, %r8d
        xorl    %r9d, %r9d
        xorl    %r10d, %r10d
        xorl    %r11d, %r11d

        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rdi
        popq    %rsi
        popq    %rbp
        popq    %rbx
        retq
