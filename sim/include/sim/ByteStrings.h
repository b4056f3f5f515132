// SPDX-License-Identifier: BSD-2-Clause
// Numbers as the byte strings that the machine's items and files hold, for whoever fills them:
// fw_cfg's files and its interface item are little-endian ("etc/igd-bdsm-size" is 8 bytes,
// least significant first), its file directory big-endian.
#pragma once

#include "ByteOrder.h"

#include <vector>

namespace sim {

inline std::vector<UINT8> LittleEndianBytes(UINT64 Value, unsigned Count = 8) {
  std::vector<UINT8> Bytes(Count);
  WriteLittleEndian(Bytes.data(), Value, Count);
  return Bytes;
}

inline void AppendBigEndian(std::vector<UINT8> &Out, UINT64 Value, unsigned Count) {
  Out.resize(Out.size() + Count);
  WriteBigEndian(Out.data() + Out.size() - Count, Value, Count);
}

} // namespace sim
