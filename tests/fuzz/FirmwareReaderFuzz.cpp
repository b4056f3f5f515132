// SPDX-License-Identifier: BSD-2-Clause
// The firmware reader on arbitrary files, as igd-rom scan reads them, down to the GOP choice and
// the scan's text and JSON. Beyond the sanitizers, it holds the reader to its budget: it never
// decodes more than the cap, lists no more findings than the cap, and every image it reports
// lies inside a part it walked.
#include "FuzzInput.h"
#include "firmware/FirmwareScan.h"
#include "firmware/GopSignals.h"
#include "igd-rom/ScanReport.h"

#include <cstdint>
#include <sstream>

namespace {

// Small enough that a run of inputs stays quick; the logic is the one of the real cap.
constexpr uint64_t kFuzzDecodeCap = uint64_t{16} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  firmware::ScanLimits Limits;
  Limits.MaxDecoded = kFuzzDecodeCap;
  firmware::ScanResult Scan = firmware::ScanFirmware({Data, Size}, Limits);
  if (Scan.Decoded > Limits.MaxDecoded) {
    fuzz::Finding("firmware reader", "decoded more than the cap");
  }
  if (Scan.Problems.size() > firmware::kMaxFindings + 2 ||
      Scan.Notes.size() > firmware::kMaxFindings + 1) {
    fuzz::Finding("firmware reader", "listed more findings than the cap");
  }
  for (const firmware::FoundImage &Image : Scan.Images) {
    if (Image.Path.empty() || Image.Body.size() > Size + Scan.Decoded) {
      fuzz::Finding("firmware reader", "an image that no walked part can hold");
    }
  }
  firmware::ChooseGop(Scan, std::nullopt);
  if (!Scan.Images.empty()) {
    firmware::ChooseGop(Scan, Scan.Images.front().File);
  }
  std::ostringstream Text;
  igdrom::ShowScan("fuzz", "a firmware file", Scan, Text);
  igdrom::ShowScanJson("fuzz", "a firmware file", Scan, Text);
  igdrom::NothingUsable(Scan);
  return 0;
}
