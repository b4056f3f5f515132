// SPDX-License-Identifier: BSD-2-Clause
// quorvel-round-trips: how many times Quorvel's start-up goes to the fw_cfg device, counted on
// the simulated machine for file directories of growing size. Each port instruction is a trip
// from the guest to the hypervisor (a VM exit under KVM; REP INSB is one instruction, which KVM
// serves a page at a time), and so is each DMA transfer, whose doorbell write is one of the
// port instructions. The counts do not depend on the machine's speed, so they say what the
// drivers cost where wall time under TCG cannot.
//
//   quorvel-round-trips [IMAGE]   Quorvel's host image (the one this build makes by default)
#include "TestPaths.h"
#include "sim/ByteStrings.h"
#include "sim/LoadedImage.h"
#include "sim/Machine.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT16 kFwCfgFirstPort = sim::FwCfgDevice::kSelectorPort;
constexpr UINT16 kFwCfgPortCount = sim::FwCfgDevice::kPortCount;
constexpr size_t kOpRegionSize = 0x2000;
constexpr UINT64 kStolenSize = 64ULL << 20;
constexpr size_t kOtherFiles[] = {1, 10, 100, 1000};

struct TRIPS {
  UINT64 PortInstructions = 0;
  UINT64 StringBytes = 0; // moved by REP INSB
  UINT64 DmaTransfers = 0;
};

// The other files come first, as names that sort before "etc/igd-..." do in QEMU's directory:
// the lookup reads every entry before the one it seeks.
void PublishFiles(sim::Machine &M, size_t Others, bool Dma) {
  UINT32 Features = sim::FwCfgDevice::kFeatureTraditional;
  M.FwCfg.SetFeatures(Dma ? Features | sim::FwCfgDevice::kFeatureDma : Features);
  for (size_t Index = 0; Index < Others; Index++) {
    char Name[32];
    std::snprintf(Name, sizeof(Name), "etc/file-%04zu", Index);
    M.FwCfg.AddFile(Name, std::vector<UINT8>(16, 0xA5));
  }
  M.FwCfg.AddFile("etc/igd-bdsm-size", sim::LittleEndianBytes(kStolenSize));
  M.FwCfg.AddFile("etc/igd-opregion", std::vector<UINT8>(kOpRegionSize, 0x5A));
}

TRIPS Since(const sim::Machine &M, size_t TransfersBefore) {
  TRIPS Trips;
  for (const sim::PortBus::Access &Access : M.Ports.LogFor(kFwCfgFirstPort, kFwCfgPortCount)) {
    bool String = Access.Direction == sim::PortBus::Kind::InString;
    Trips.PortInstructions += String ? 1 : Access.Count;
    Trips.StringBytes += String ? Access.Count : 0;
  }
  Trips.DmaTransfers = M.FwCfg.Transfers().size() - TransfersBefore;
  return Trips;
}

struct MEASURED {
  bool Ok;
  TRIPS Entry;
  TRIPS Igd;
};

// Quorvel's entry, then the IGD's arrival, each counted on its own.
MEASURED Measure(const std::string &ImagePath, size_t Others, bool Dma) {
  auto M = std::make_unique<sim::Machine>();
  PublishFiles(*M, Others, Dma);
  auto Config = sim::PciConfigSpace::Make(0x8086, 0x3E92, 0x03, 0x00, 0x00);
  sim::PciIoDevice &Igd = M->AddPciIo({0, 0, 2, 0}, Config);
  sim::LoadedImage Quorvel(ImagePath);
  EFI_IMAGE_ENTRY_POINT Entry = Quorvel.Entry("QuorvelEntryPoint");
  EFI_HANDLE Handle = M->Firmware.NewImageHandle();

  MEASURED Result = {};
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  M->Ports.ClearLog();
  bool Ran = M->Run([&] { Status = Entry(Handle, &M->Firmware.SystemTable); });
  Result.Entry = Since(*M, 0);
  size_t Transfers = M->FwCfg.Transfers().size();
  M->Ports.ClearLog();
  EFI_STATUS Installed = EFI_DEVICE_ERROR;
  Ran = Ran && M->Run([&] { Installed = M->InstallPciIo(Igd); });
  Result.Igd = Since(*M, Transfers);
  Result.Ok = Ran && Status == EFI_SUCCESS && Installed == EFI_SUCCESS &&
              Config->Writes().size() == 2 && M->Faults().empty();
  return Result;
}

void PrintRow(size_t Others, const char *Access, const MEASURED &Row) {
  std::printf("  %5zu  %-6s %10llu %8llu %9llu %12llu %8llu %9llu\n", Others, Access,
              static_cast<unsigned long long>(Row.Entry.PortInstructions),
              static_cast<unsigned long long>(Row.Entry.StringBytes),
              static_cast<unsigned long long>(Row.Entry.DmaTransfers),
              static_cast<unsigned long long>(Row.Igd.PortInstructions),
              static_cast<unsigned long long>(Row.Igd.StringBytes),
              static_cast<unsigned long long>(Row.Igd.DmaTransfers));
}

} // namespace

int main(int argc, char **argv) {
  std::string Arg = argc > 1 ? argv[1] : "";
  if (Arg == "--help" || Arg == "-h") {
    std::printf("usage: quorvel-round-trips [IMAGE]\n"
                "Counts Quorvel's trips to the fw_cfg device on the simulated machine: port\n"
                "instructions, bytes moved by REP INSB and DMA transfers, for its entry and for\n"
                "one IGD's arrival, with N other files in the directory before the IGD's two.\n");
    return 0;
  }
  if (argc > 2 || (!Arg.empty() && Arg[0] == '-')) {
    std::fprintf(stderr, "usage: quorvel-round-trips [IMAGE]\n");
    return 2;
  }
  std::string Image = Arg.empty() ? QUORVEL_HOST_IMAGE : Arg;
  std::printf("  %5s  %-6s %10s %8s %9s %12s %8s %9s\n", "files", "access", "entry: ins",
              "str.bytes", "DMA", "per IGD: ins", "str.bytes", "DMA");
  bool Ok = true;
  for (size_t Others : kOtherFiles) {
    for (bool Dma : {false, true}) {
      MEASURED Row = Measure(Image, Others, Dma);
      PrintRow(Others, Dma ? "DMA" : "ports", Row);
      Ok = Ok && Row.Ok;
    }
  }
  if (!Ok) {
    std::fprintf(stderr, "quorvel-round-trips: Quorvel did not start and place as it should\n");
    return 1;
  }
  return 0;
}
