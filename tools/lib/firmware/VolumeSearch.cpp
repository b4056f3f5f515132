// SPDX-License-Identifier: BSD-2-Clause
// Volumes wherever they lie in a stretch of bytes (a flash region, a capsule's body, a whole
// file), found as UEFITool finds them: by their "_FVH" signature at any byte offset, kept only
// when the header around it holds, its checksum included.
#include "cli/Text.h"
#include "firmware/VolumeHeader.h"
#include "firmware/Walk.h"

#include <algorithm>
#include <string_view>

namespace firmware {
namespace {

// Header bytes read for hits that proved false, after which the search gives up: real files
// hold a handful of false hits, a hostile one could hold millions of headers that each need
// their checksum summed.
constexpr uint64_t kMaxFalseHeaderWork = uint64_t{64} << 20;

} // namespace

void ScanForVolumes(Walk &State, View Data) {
  if (!State.FirstVisit(Data, PartKind::Search)) {
    return;
  }
  const std::string_view Haystack = Data.Text();
  uint64_t From = kVolumeSignatureOffset;
  while (From < Haystack.size()) {
    size_t Hit = Haystack.find("_FVH", From);
    if (!State.Spend((Hit == std::string_view::npos ? Haystack.size() : Hit) - From)) {
      return;
    }
    if (Hit == std::string_view::npos) {
      return;
    }
    uint64_t Start = Hit - kVolumeSignatureOffset;
    VolumeCheck Check = CheckVolumeHeader(Data.From(Start));
    if (!Check.Fault.empty()) {
      State.FalseHeaderWork += Check.CheckedBytes + 4;
      if (State.FalseHeaderWork > kMaxFalseHeaderWork) {
        State.Problem("the search for volumes stopped at " + cli::Hex(Start) +
                      ": too many \"_FVH\" signatures without a valid volume header");
        return;
      }
      From = Hit + 1;
      continue;
    }
    uint64_t Length = std::min(Check.Header.Length, Data.Size() - Start);
    if (Step Here{State, "fv@" + cli::Hex(Start)}) {
      ReadVolume(State, *Data.Sub(Start, Length));
    }
    From = Start + Length + kVolumeSignatureOffset;
  }
}

} // namespace firmware
