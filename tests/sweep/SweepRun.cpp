// SPDX-License-Identifier: BSD-2-Clause
#include "SweepRun.h"

#include "Protocol/VantrelProtocol.h"
#include "TestPaths.h"
#include "fixtures/OpRegionBuilder.h"
#include "sim/ByteStrings.h"
#include "sim/LoadedImage.h"
#include "sim/Machine.h"
#include "sim/QemuIgd.h"

#include <memory>
#include <sstream>

namespace sweep {
namespace {

// A base is aligned when its low 20 bits are 0: 0x7E100000 passes, 0x7E180000 does not.
constexpr UINT64 kBdsmAlignment = 1ull << 20;

// Keyed by page number, so that snapshots compare page by page however the allocations are split:
// a range of 2 pages at 0x5000 becomes keys 5 and 6, each with the range's type.
std::map<UINT64, EFI_MEMORY_TYPE> AllocatedPages(const sim::PhysicalMemory &Memory) {
  std::map<UINT64, EFI_MEMORY_TYPE> Pages;
  for (const auto &Range : Memory.Allocations()) {
    for (UINT64 Page = 0; Page < Range.Pages; Page++) {
      Pages[Range.Start / EFI_PAGE_SIZE + Page] = Range.Type;
    }
  }
  return Pages;
}

// The devices, as Quorvel's handler should recognise them: the IGD proper, a second Intel VGA
// controller behind a bridge, and a VGA controller of another vendor.
struct DeviceSpec {
  sim::PciLocation Location;
  UINT16 VendorId;
  const char *Name;
};
// The order must match the device indexes such as kIgd, since one index picks the row here, the
// entry in Devices_ and the expected flags.
constexpr DeviceSpec kDevices[kDeviceCount] = {
    {{0, 0, 2, 0}, 0x8086, "IGD 00:02.0"},
    {{0, 1, 0, 0}, 0x8086, "Intel VGA 01:00.0"},
    {{0, 0, 3, 0}, 0x1234, "other VGA 00:03.0"},
};

// One Boot makes one run: the constructor builds the machine and arms the failures, then Go plays
// the phases and gathers the outcome. The scenario is held by reference and must outlive the
// object.
class Boot {
public:
  Boot(const Scenario &What, const Injection &Failures) : What_(What) {
    M_.FwCfg.AddFile("etc/igd-opregion", OpRegionFile());
    M_.FwCfg.AddFile("etc/igd-bdsm-size", sim::LittleEndianBytes(kBdsmSize));
    if (What.Dma) {
      M_.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional | sim::FwCfgDevice::kFeatureDma);
    }
    if (What.Sev) {
      M_.Cpu.MakeSevGuest();
      M_.Iommu.Install(M_.Firmware);
    }
    M_.Pcd.SetHostBridgeDeviceId(sim::PcdProtocol::kQ35HostBridge);
    M_.Pcd.Install(M_.Firmware.Protocols);
    for (const DeviceSpec &Spec : kDevices) {
      // Comparing addresses works because the loop takes Spec by reference. The device is only
      // created here; its protocol is installed later, in its install phase.
      Devices_.push_back(&M_.AddPciIo(
          Spec.Location, &Spec == &kDevices[kIgd]
                             ? sim::MakeQemuIgd(What.IgdDeviceId)
                             : sim::PciConfigSpace::Make(Spec.VendorId, 0x3E92, 0x03, 0x00, 0x00)));
    }
    for (const auto &Failure : Failures.Failures) {
      M_.Calls.FailNth(Failure.Service, Failure.Nth, Failures.Status);
    }
    if (Failures.ShortMap) {
      M_.Iommu.ReportMappedBytes(Failures.ShortMap->Nth, Failures.ShortMap->Reported);
    }
  }

  Outcome Go() {
    Outcome Result;
    // Taken before the first phase, so that pages the machine itself holds are not counted against
    // the drivers.
    Result.PagesBefore = AllocatedPages(M_.Memory);
    PlanPhases(Result);
    for (PhaseResult &Phase : Result.Phases) {
      // FirstCall and EndCall form a half-open range: 12 and 15 mean calls 12, 13 and 14, and
      // equal values mean the phase made none.
      Phase.FirstCall = M_.Calls.All().size();
      Phase.Ran = true;
      Phase.Halted = !M_.Run([&] { RunPhase(Phase); });
      Phase.EndCall = M_.Calls.All().size();
      if (Phase.Halted) {
        break;
      }
    }
    Collect(Result);
    return Result;
  }

private:
  // The whole list is made before any phase runs, so Go can hold references into it and a halted
  // boot still lists the phases it never reached.
  void PlanPhases(Outcome &Result) {
    auto Add = [&](PhaseResult::Kind What, int Device, std::string Name) {
      PhaseResult Phase;
      Phase.What = What;
      Phase.Device = Device;
      Phase.Name = std::move(Name);
      Result.Phases.push_back(Phase);
    };
    auto Install = [&](int Device) {
      Add(PhaseResult::kInstall, Device, std::string("install ") + kDevices[Device].Name);
    };
    if (What_.IgdBeforeQuorvel) {
      Install(kIgd);
    }
    if (What_.VantrelFirst) {
      Add(PhaseResult::kVantrelEntry, -1, "Vantrel entry");
      Add(PhaseResult::kQuorvelEntry, -1, "Quorvel entry");
    } else {
      Add(PhaseResult::kQuorvelEntry, -1, "Quorvel entry");
      Add(PhaseResult::kVantrelEntry, -1, "Vantrel entry");
    }
    if (!What_.IgdBeforeQuorvel) {
      Install(kIgd);
    }
    Install(kSecondVga);
    Install(kOtherVendor);
    for (unsigned Call = 1; Call <= What_.GetVbtCalls; Call++) {
      Add(PhaseResult::kGetVbtData, -1, "GetVbtData #" + std::to_string(Call));
    }
  }

  // Called inside Machine::Run: nothing here owns an object with a destructor across a driver
  // call.
  void RunPhase(PhaseResult &Phase) {
    switch (Phase.What) {
    case PhaseResult::kInstall:
      M_.InstallPciIo(*Devices_[Phase.Device]);
      return;
    case PhaseResult::kQuorvelEntry:
      Phase.Status = QuorvelEntry_(M_.Firmware.NewImageHandle(), &M_.Firmware.SystemTable);
      return;
    case PhaseResult::kVantrelEntry:
      Phase.Status = VantrelEntry_(M_.Firmware.NewImageHandle(), &M_.Firmware.SystemTable);
      return;
    case PhaseResult::kGetVbtData:
      CallGetVbtData(Phase);
      return;
    }
  }

  void CallGetVbtData(PhaseResult &Phase) {
    auto *Protocol =
        static_cast<VANTREL_PROTOCOL *>(M_.Firmware.FindProtocol(gVantrelProtocolGuid));
    // No protocol is there when Vantrel's entry failed to install it; the phase then keeps its
    // initial status and outputs.
    if (Protocol == nullptr) {
      return;
    }
    Phase.Status = Protocol->GetVbtData(&Phase.VbtAddress, &Phase.VbtSize);
    // Checked at once, because the next GetVbtData call frees this copy. A size of 0 is checked as
    // 1 byte, so that the address itself must be allocated.
    Phase.VbtCopyAllocated =
        Phase.Status == EFI_SUCCESS &&
        M_.Memory.IsAllocated(Phase.VbtAddress, Phase.VbtSize == 0 ? 1 : Phase.VbtSize);
  }

  // The OpRegion file from the first byte, zero to the end of the last page.
  bool HoldsOpRegionCopy(EFI_PHYSICAL_ADDRESS Address) const {
    const std::vector<UINT8> &File = OpRegionFile();
    // A file of 0x2123 bytes takes 3 pages, 0x3000 bytes, which leaves a tail of 0xEDD zero bytes
    // to check.
    UINT64 Bytes = BytesToPages(File.size()) * EFI_PAGE_SIZE;
    // The allocation test comes first, so memory that was freed or never handed out is not read.
    return M_.Memory.IsAllocated(Address, Bytes) && M_.Memory.Read(Address, File.size()) == File &&
           M_.Memory.AllBytesAre(Address + File.size(), Bytes - File.size(), 0);
  }

  bool HoldsStolenMemory(EFI_PHYSICAL_ADDRESS Address) const {
    UINT64 Bytes = BytesToPages(kBdsmSize) * EFI_PAGE_SIZE;
    return M_.Memory.IsAllocated(Address, Bytes) && M_.Memory.AllBytesAre(Address, Bytes, 0);
  }

  // Every register write names what it should; the 64-bit base's high half is 0 (the block
  // lies below 4 GiB), and the IGD keeps the base where QEMU emulates BDSM for it.
  void CheckContents(Outcome &Result) {
    // Runs over each write recorded during the boot, but looks at memory as it is at the end, so a
    // register write naming a block freed since is reported.
    for (int Index = 0; Index < kDeviceCount; Index++) {
      const sim::PciConfigSpace &Config = *Devices_[Index]->Config;
      for (const auto &Write : Config.Writes()) {
        std::string Where = std::string(kDevices[Index].Name) + " ";
        bool Bdsm = Write.Offset == IGD_BDSM_OFFSET || Write.Offset == IGD_BDSM64_OFFSET;
        if (Write.Offset == IGD_ASLS_OFFSET && !HoldsOpRegionCopy(Write.Value)) {
          Result.ContentErrors.push_back(Where + "ASLS: not the OpRegion file, zero to its end");
        }
        if (Bdsm && Write.Value % kBdsmAlignment != 0) {
          Result.ContentErrors.push_back(Where + "BDSM: not 1 MiB aligned");
        }
        if (Bdsm && !HoldsStolenMemory(Write.Value)) {
          Result.ContentErrors.push_back(Where + "BDSM: zero fill missing");
        }
        if (Write.Offset == IGD_BDSM64_OFFSET + 4 && Write.Value != 0) {
          Result.ContentErrors.push_back(Where + "BDSM: the high half is not 0");
        }
        if (Bdsm && Config.Read(Write.Offset, 4) != Write.Value) {
          Result.ContentErrors.push_back(Where + "BDSM: written where the device keeps nothing");
        }
      }
    }
  }

  void Collect(Outcome &Result) {
    Result.Calls = M_.Calls.All();
    Result.BdsmRegister = What_.BdsmRegister;
    Result.PagesAfter = AllocatedPages(M_.Memory);
    for (int Index = 0; Index < kDeviceCount; Index++) {
      Result.Devices[Index].Writes = Devices_[Index]->Config->Writes();
      // Serves as an identity for DeviceOf to compare with; it must not be followed after RunBoot
      // returns, when the machine is gone.
      Result.Devices[Index].Protocol = &Devices_[Index]->Protocol;
    }
    Result.OpenEvents = M_.Firmware.Events.OpenCount();
    Result.LiveRegistrations = M_.Firmware.Protocols.LiveRegistrationCount();
    Result.VantrelInstalled = M_.Firmware.FindProtocol(gVantrelProtocolGuid) != nullptr;
    Result.LiveIoMmuBuffers = M_.Iommu.LiveBufferCount();
    Result.LiveIoMmuMappings = M_.Iommu.LiveMappingCount();
    for (const auto &Buffer : M_.Iommu.Buffers()) {
      if (Buffer.Live) {
        Result.IoMmuBufferRanges.push_back({Buffer.Host, Buffer.Pages});
      }
    }
    Result.Faults = M_.Faults();
    Result.HaltReason = M_.HaltReason();
    Result.Serial = M_.Uart.Text();
    CheckContents(Result);
  }

  const Scenario &What_;
  sim::Machine M_;
  // Loaded after the machine exists and unloaded before it goes, each with fresh globals.
  sim::LoadedImage Quorvel_{QUORVEL_IMAGE};
  sim::LoadedImage Vantrel_{VANTREL_IMAGE};
  // Members are initialised in declaration order, so the images must stay above the entry points
  // looked up in them.
  EFI_IMAGE_ENTRY_POINT QuorvelEntry_ = Quorvel_.Entry("QuorvelEntryPoint");
  EFI_IMAGE_ENTRY_POINT VantrelEntry_ = Vantrel_.Entry("VantrelEntryPoint");
  std::vector<sim::PciIoDevice *> Devices_;
};

} // namespace

// Two failures and a short map read as "X #1, then Y #2 failing with 0x...; IoMmu.Map #1 reporting
// 15 bytes mapped". With nothing injected the text is empty.
std::string Injection::Describe() const {
  std::ostringstream Text;
  const char *Separator = "";
  for (const auto &Failure : Failures) {
    Text << Separator << Failure.Service << " #" << Failure.Nth;
    Separator = ", then ";
  }
  if (!Failures.empty()) {
    Text << " failing with 0x" << std::hex << Status << std::dec;
    Separator = "; ";
  }
  if (ShortMap) {
    Text << Separator << "IoMmu.Map #" << ShortMap->Nth << " reporting " << ShortMap->Reported
         << " bytes mapped";
  }
  return Text.str();
}

// Gives -1 for a value that is none of the devices' protocols, which callers must test before
// indexing.
int Outcome::DeviceOf(UINT64 Protocol) const {
  for (int Index = 0; Index < kDeviceCount; Index++) {
    if (reinterpret_cast<UINT64>(Devices[Index].Protocol) == Protocol) {
      return Index;
    }
  }
  return -1;
}

// Go stops at the first halt, so at most one phase matches; a boot that ran to its end gives
// Phases.size(), which is no valid index.
size_t Outcome::HaltedPhase() const {
  for (size_t Index = 0; Index < Phases.size(); Index++) {
    if (Phases[Index].Halted) {
      return Index;
    }
  }
  return Phases.size();
}

// Built on first use and kept, so the file offered through FwCfg and the bytes the copies are
// compared with are the same.
const std::vector<UINT8> &OpRegionFile() {
  // A mailbox VBT whose checksum is off, in an OpRegion whose length is not a whole number of
  // pages, so that the copy's zero tail is made too.
  static const std::vector<UINT8> File = [] {
    fixtures::OpRegionSpec Spec;
    Spec.MailboxVbt = fixtures::MakeVbt({0x1000, 0x30, 229, false});
    Spec.MinimumSize = 0x2123;
    return fixtures::MakeOpRegion(Spec);
  }();
  return File;
}

// Each run gets a new machine and freshly loaded drivers, so driver globals do not carry over and
// boots can be compared call by call.
Outcome RunBoot(const Scenario &What, const Injection &Failures) {
  auto Machine = std::make_unique<Boot>(What, Failures);
  return Machine->Go();
}

} // namespace sweep
