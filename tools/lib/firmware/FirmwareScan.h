// SPDX-License-Identifier: BSD-2-Clause
// Reads a firmware file as users have them (a vendor's BIOS update, a flash dump, a capsule, a
// bare firmware volume) and finds every PE32 and TE image in it, through the containers,
// volumes, files and sections that hold it, decompressing where the sections ask for it.
// Every file is taken as hostile: a damaged part is reported with its path and the walk goes
// on with the rest.
#pragma once

#include "firmware/Guid.h"
#include "pe/ImageHeadline.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace firmware {

constexpr uint8_t kSectionPe32 = 0x10;
constexpr uint8_t kSectionTe = 0x12;

struct FoundImage {
  Guid File;                        // the name of the file that holds the image
  uint8_t FileType = 0;             // EFI_FV_FILETYPE_*
  std::string UiName;               // of the file's user interface section; empty when it has none
  std::string Version;              // of the file's version section; empty when it has none
  uint8_t SectionType = 0;          // kSectionPe32 or kSectionTe
  std::vector<uint8_t> Body;        // the section's body: the image itself
  std::string Path;                 // the containers and sections that hold it
  pe::Headline Headline;            // its machine and subsystem
  std::vector<std::string> Signals; // what makes it look like a graphics output driver

  bool Te() const { return SectionType == kSectionTe; }
};

// A part that could not be read, or is not as the formats require, and where it lies.
struct Finding {
  std::string Path;
  std::string Message;
};

struct ScanLimits {
  uint64_t MaxDecoded = uint64_t{256} << 20; // bytes decompressed in all, over the whole file
  unsigned MaxDepth = 24;                    // containers, volumes and sections inside another
  // Work for the whole walk, in bytes searched or copied and headers read: four times a 64 MiB
  // file searched whole, more than any real file's images (OVMF's take 12 MiB), so that only
  // parts reached over and over exhaust it. It also bounds the images' copies kept in memory.
  uint64_t MaxSteps = uint64_t{256} << 20;
};

// Problems and notes a walk lists, each; those beyond are counted in one more line. Problems
// have one line more, for the parts reached again by other paths.
constexpr size_t kMaxFindings = 200;

struct ScanResult {
  std::vector<FoundImage> Images;
  std::vector<Finding> Problems;
  // Parts that are sound but that this reader does not open (an unknown GUID-defined section).
  std::vector<Finding> Notes;
  // Wrappers recognised but not opened, each as one line naming it and saying what to do.
  std::vector<std::string> Formats;
  // The containers the file itself came in ("UEFI capsule", "Intel flash descriptor"...), not
  // those nested beside them.
  std::vector<std::string> Containers;
  unsigned Volumes = 0;
  unsigned Files = 0;
  uint64_t Decoded = 0;  // bytes decompressed
  bool LimitHit = false; // MaxDecoded, MaxDepth or MaxSteps stopped a part from being opened
};

ScanResult ScanFirmware(std::span<const uint8_t> File, const ScanLimits &Limits = {});

} // namespace firmware
