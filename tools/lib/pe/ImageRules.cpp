// SPDX-License-Identifier: BSD-2-Clause
#include "pe/ImageRules.h"

namespace pe {

std::vector<std::string> CheckUefiImage(const Image &Parsed, uint16_t ExpectedSubsystem) {
  std::vector<std::string> Problems;
  if (Parsed.Magic != kMagicPe32Plus) {
    Problems.push_back("optional header magic is not 0x20B (PE32+)");
  }
  if (Parsed.Machine != kMachineX64) {
    Problems.push_back("machine is not 0x8664 (x86-64)");
  }
  if (Parsed.Subsystem != ExpectedSubsystem) {
    Problems.push_back("subsystem is " + std::to_string(Parsed.Subsystem) + ", expected " +
                       std::to_string(ExpectedSubsystem));
  }
  // Firmware places an image wherever it finds pages: it must not be fixed to its base.
  if ((Parsed.FileCharacteristics & kFileRelocsStripped) != 0) {
    Problems.push_back("relocations are stripped: the image cannot be moved");
  }
  if (Parsed.Directory(kDirectoryImport).Size != 0) {
    Problems.push_back("the image has an import directory: firmware resolves no imports");
  }
  for (const Section &Candidate : Parsed.Sections) {
    if (Candidate.Writable() && Candidate.Executable()) {
      Problems.push_back("section " + Candidate.Name + " is both writable and executable");
    }
  }
  const Section *Entry = Parsed.SectionAt(Parsed.EntryPoint);
  if (Entry == nullptr || !Entry->Executable()) {
    Problems.push_back("the entry point does not lie in an executable section");
  }
  return Problems;
}

std::vector<std::string> CheckNxImage(const Image &Parsed) {
  constexpr uint32_t kPageSize = 0x1000;
  constexpr uint32_t kFileAlignment = 0x200;
  std::vector<std::string> Problems;
  if ((Parsed.DllCharacteristics & kDllNxCompat) == 0) {
    Problems.push_back("DLL characteristics lack NX_COMPAT (0x100)");
  }
  if (Parsed.SectionAlignment == 0 || Parsed.SectionAlignment % kPageSize != 0) {
    Problems.push_back("section alignment is " + std::to_string(Parsed.SectionAlignment) +
                       " bytes, not a multiple of 4 KiB: sections share pages");
  }
  if (Parsed.FileAlignment != kFileAlignment) {
    Problems.push_back("file alignment is " + std::to_string(Parsed.FileAlignment) +
                       " bytes, not 512");
  }
  return Problems;
}

} // namespace pe
