# SPDX-License-Identifier: BSD-2-Clause
# Cross build of UEFI images with nothing but clang and lld: clang++ compiles for the Windows
# x64 target (COFF objects, the x64 UEFI calling convention) and lld-link writes PE32+ images.
# clang 14's x86_64-unknown-uefi target produces ELF, so it cannot be used.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(EFI_TOOLCHAIN TRUE)

find_program(EFI_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(EFI_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(EFI_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(EFI_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)

set(CMAKE_CXX_COMPILER ${EFI_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
# The few instructions that need a whole function of their own are assembled by clang too.
set(CMAKE_ASM_COMPILER ${EFI_CLANGXX})
set(CMAKE_ASM_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_ASM_FLAGS_INIT "--target=x86_64-unknown-windows")
set(CMAKE_AR ${EFI_LLVM_AR} CACHE FILEPATH "archiver for COFF objects")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Freestanding images: no runtime, no exceptions or RTTI, no red zone (interrupt handlers share
# the stack), no stack probes (there is no __chkstk), no SSE state the firmware does not save,
# no static constructors (nothing would run them) and no guards for function-local statics.
# CMake's Generic platform does not pass the compiler target on by itself.
set(CMAKE_CXX_FLAGS_INIT
    "--target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -mno-red-zone \
-fno-stack-protector -mno-stack-arg-probe -mgeneral-regs-only -fno-threadsafe-statics \
-Werror=global-constructors")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Oz -flto")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-O0")

set(CMAKE_CXX_LINK_EXECUTABLE
    "${EFI_LLD_LINK} /nologo /nodefaultlib <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
