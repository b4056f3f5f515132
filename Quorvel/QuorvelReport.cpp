// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelReport.h"

#include "ReportLine.h"

namespace {

// These names follow REPORT_PREFIX, so a log line tells whether the entry or the arrival handler
// wrote it.
constexpr CHAR8 ENTRY[] = "QuorvelEntryPoint";
constexpr CHAR8 HANDLER[] = "OnPciIoArrival";

void EntryLine(const CHAR8 *Text) {
  REPORT_LINE(ENTRY).Text(Text).Send();
}

// Every line about a device begins with its PCI address, as lspci writes it.
void BeginDeviceLine(REPORT_LINE &Line, const PCI_LOCATION &Where) {
  // Segment 0, bus 0, device 2, function 0 gives "0000:00:02.0 ". Digits keeps only the low digits
  // asked for, so a segment above 0xFFFF would lose its upper part.
  Line.Digits(Where.Segment, 4).Text(":").Digits(Where.Bus, 2).Text(":");
  Line.Digits(Where.Device, 2).Text(".").Digits(Where.Function, 1).Text(" ");
}

} // namespace

// ReadConfiguration picks this over ReportNoConfigurationFile by mFwCfgPresent alone, since both
// lookups fail in either case.
void ReportNoFwCfg(void) {
  EntryLine("No fw_cfg device");
}

void ReportNoConfigurationFile(void) {
  EntryLine("Neither etc/igd-opregion nor etc/igd-bdsm-size in fw_cfg");
}

void ReportEmptyOpRegion(void) {
  EntryLine("etc/igd-opregion is empty");
}

void ReportBdsmSizeFileSize(UINTN FileSize) {
  // A 4-byte file gives "holds 0x4 bytes, expect 8": the expected size is fixed text and must
  // follow BDSM_SIZE_FILE_SIZE.
  REPORT_LINE(ENTRY).Text("etc/igd-bdsm-size holds ").Hex(FileSize).Text(" bytes, expect 8").Send();
}

void ReportNothingToPlace(void) {
  EntryLine("Stolen size 0 and no etc/igd-opregion, nothing to place");
}

// One size may be 0, printed as 0x0, but the entry never gets here with both 0.
void ReportConfiguration(UINTN OpRegionSize, UINT64 BdsmSize) {
  REPORT_LINE(ENTRY)
      .Text("OpRegion size ")
      .Hex(OpRegionSize)
      .Text(" stolen size ")
      .Hex(BdsmSize)
      .Send();
}

void ReportEntryServiceFailed(const CHAR8 *Service, EFI_STATUS Status) {
  REPORT_LINE(ENTRY).Text(Service).Text(" failed status ").Status(Status).Send();
}

void ReportRecognised(const IGD_ARRIVAL &Device) {
  REPORT_LINE Line(HANDLER);
  BeginDeviceLine(Line, Device.Location);
  Line.Digits(Device.Id.VendorId, 4).Text(":").Digits(Device.Id.DeviceId, 4).Text(" class 0x");
  // The class bytes go out high to low, the reverse of their order in configuration space: 3, 0, 0
  // print as 0x030000.
  Line.Digits(Device.Id.BaseClass, 2).Digits(Device.Id.SubClass, 2).Digits(Device.Id.ProgIf, 2);
  Line.Send();
}

void ReportAllocateFailed(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_STATUS Status) {
  REPORT_LINE Line(HANDLER);
  BeginDeviceLine(Line, Device.Location);
  Line.Text("AllocatePages failed for ").Text(Step.What).Text(" size ").Hex(Step.Bytes);
  Line.Text(" status ").Status(Status).Send();
}

void ReportWriteFailed(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_STATUS Status) {
  REPORT_LINE Line(HANDLER);
  BeginDeviceLine(Line, Device.Location);
  Line.Text("Pci.Write of ").Text(Step.Register).Text(" ").Hex(Step.Offset);
  // The word "freed" relies on PointRegisterAt calling FreePages before it reports.
  Line.Text(" failed status ").Status(Status).Text(", ").Text(Step.What).Text(" freed").Send();
}

void ReportPlaced(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_PHYSICAL_ADDRESS Address) {
  REPORT_LINE Line(HANDLER);
  BeginDeviceLine(Line, Device.Location);
  // The size is the one asked for, not the whole pages taken: 0x2100 stays 0x2100 although it
  // occupies three pages.
  Line.Text(Step.What).Text(" at ").Hex(Address).Text(" size ").Hex(Step.Bytes).Text(", ");
  Line.Text(Step.Register).Text(" ").Hex(Step.Offset).Text(" written").Send();
}
