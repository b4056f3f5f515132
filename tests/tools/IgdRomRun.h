// SPDX-License-Identifier: BSD-2-Clause
// igd-rom run as a program, and the little-endian fields its tests read and damage.
#pragma once

#include "TestPaths.h"
#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"

#include <cstdint>
#include <string>
#include <vector>

// Starts igd-rom through RunTool and hands back its exit status and both output streams, and gives
// the tests 16-bit and 32-bit access to ROM bytes by offset.
struct RomOutcome {
  int Status;
  std::string Out;
  std::string Err;
};

inline RomOutcome IgdRom(const std::vector<std::string> &Args, const std::string &Input = "") {
  ToolRun Run = RunTool(IGD_ROM_EXE, Args, Input);
  // Filled by position: Out and Err are both strings, so reordering the members would swap them
  // without a compile error.
  return {Run.ExitStatus, Run.Out, Run.Err};
}

inline uint16_t U16(const std::vector<uint8_t> &Rom, size_t Offset) {
  return bytes::Get<uint16_t>(Rom, Offset);
}

inline uint32_t U32(const std::vector<uint8_t> &Rom, size_t Offset) {
  return bytes::Get<uint32_t>(Rom, Offset);
}

inline void Put16(std::vector<uint8_t> &Rom, size_t Offset, uint16_t Value) {
  bytes::Put<uint16_t>(Rom, Offset, Value);
}
