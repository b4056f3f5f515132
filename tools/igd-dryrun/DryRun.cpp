// SPDX-License-Identifier: BSD-2-Clause
#include "DryRun.h"

#include "Igd.h"
#include "IgdOpRegion.h"
#include "Pages.h"
#include "Protocol/VantrelProtocol.h"
#include "Uefi/StatusNames.h"
#include "cli/Text.h"
#include "sim/ByteStrings.h"
#include "sim/LoadedImage.h"
#include "sim/Machine.h"
#include "sim/PageFaultTrap.h"
#include "sim/PcdProtocol.h"
#include "sim/QemuIgd.h"

#include <algorithm>
#include <memory>

namespace igddryrun {
namespace {

constexpr uint64_t kMaxAddress = ~uint64_t{0};

// The fw_cfg device as QEMU presents it to a VM with an assigned IGD: DMA offered, the
// OpRegion file where the release publishes it, the stolen-memory size as the command line
// gave it (which the release's rules have already held to).
void PublishFiles(sim::Machine &M, const Setup &Machine, const qemurules::Plays &Qemu) {
  M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional | sim::FwCfgDevice::kFeatureDma);
  if (Qemu.OpRegionPublished) {
    M.FwCfg.AddFile("etc/igd-opregion", Machine.OpRegion);
  }
  if (Machine.BdsmSize) {
    M.FwCfg.AddFile("etc/igd-bdsm-size", sim::LittleEndianBytes(*Machine.BdsmSize));
  }
}

std::vector<Placement> NewAllocations(const std::vector<sim::PhysicalMemory::Range> &Before,
                                      const std::vector<sim::PhysicalMemory::Range> &After) {
  std::vector<Placement> New;
  for (const auto &Range : After) {
    if (std::find(Before.begin(), Before.end(), Range) == Before.end()) {
      New.push_back({Range.Start, Range.Pages, Range.Type});
    }
  }
  return New;
}

bool CopyMatches(sim::Machine &M, const Setup &Machine, uint64_t Address) {
  uint64_t Length = BytesToPages(Machine.OpRegion.size()) * EFI_PAGE_SIZE;
  if (Address == 0 || !M.Memory.IsAllocated(Address, Length)) {
    return false;
  }
  std::vector<UINT8> Copy = M.Memory.Read(Address, Length);
  return std::equal(Machine.OpRegion.begin(), Machine.OpRegion.end(), Copy.begin()) &&
         std::all_of(Copy.begin() + static_cast<std::ptrdiff_t>(Machine.OpRegion.size()),
                     Copy.end(), [](UINT8 Byte) { return Byte == 0; });
}

// A raw VBT that the OpRegion places somewhere in the address space, moved for the call.
struct Relocation {
  uint64_t From = 0; // where the OpRegion places it
  uint64_t To = 0;   // where the driver reads it on this machine
  uint64_t Length = 0;
};

// What the OpRegion holds at Address; zero where it has no allocated memory.
template <typename T>
T Load(const sim::Machine &M, uint64_t Address) {
  return M.Memory.IsAllocated(Address, sizeof(T)) ? M.Memory.Load<T>(Address) : T{};
}

// GetVbtData reads a raw VBT wherever RVDA points. In a VM that is guest memory; on this
// machine an address past the guard above its RAM is the host's own memory, which the driver
// must not reach. Such a raw VBT is moved to the start of the guard, where the read faults as
// it would at the first byte of the original place, and the fault is then told at that place.
// Ranges that pass the end of the address space stay as they are: the driver refuses them
// without a read.
std::optional<Relocation> KeepRawVbtInMachine(sim::Machine &M, uint64_t Asls) {
  uint64_t Rvda = Load<uint64_t>(M, Asls + OPREGION_RVDA_OFFSET);
  uint32_t Rvds = Load<uint32_t>(M, Asls + OPREGION_RVDS_OFFSET);
  if (Asls == 0 || Rvda == 0 || Rvds == 0 || Rvda > kMaxAddress - Asls ||
      Rvds - uint64_t{1} > kMaxAddress - (Asls + Rvda)) {
    return std::nullopt;
  }
  const uint64_t Source = Asls + Rvda;
  if (sim::PhysicalMemory::InAddressSpace(Source)) {
    return std::nullopt;
  }
  Relocation Moved{Source, sim::PhysicalMemory::kGuardStart, Rvds};
  uint64_t NewRvda = Moved.To - Asls;
  M.Memory.Store(Asls + OPREGION_RVDA_OFFSET, NewRvda);
  return Moved;
}

// How the report names a step.
const char *Where(Step In) {
  switch (In) {
  case Step::Quorvel:
    return "in Quorvel";
  case Step::VantrelEntry:
    return "in Vantrel's entry";
  case Step::GetVbtData:
    return "in GetVbtData";
  }
  return "";
}

// Stops the run at a halt, keeping a page fault's address where the VM would have touched it.
void NoteHalt(sim::Machine &M, const sim::PageFaultTrap &Trap, Step In,
              const std::optional<Relocation> &Moved, Outcome &Result) {
  Result.HaltedIn = In;
  Result.Halt = std::string(Where(In)) + ": " + M.HaltReason();
  if (!Trap.Faulted()) {
    return;
  }
  uint64_t Address = Trap.Address();
  if (Moved && Address >= Moved->To && Address - Moved->To < Moved->Length) {
    Address = Moved->From + (Address - Moved->To);
  }
  Result.Fault = PageFault{Address, Trap.Wrote()};
}

// Quorvel starts first and then sees the IGD's PCI I/O instance arrive, as it sees every
// instance installed after its registration.
void StartQuorvel(sim::Machine &M, const sim::PageFaultTrap &Trap, const Setup &Machine,
                  const sim::LoadedImage &Image, sim::PciIoDevice &Igd, Outcome &Result) {
  EFI_IMAGE_ENTRY_POINT Entry = Image.Entry("QuorvelEntryPoint");
  EFI_HANDLE Handle = M.Firmware.NewImageHandle();
  auto Before = M.Memory.Allocations();
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_STATUS Installed = EFI_SUCCESS;
  bool Ran = M.Run([&] {
    Status = Entry(Handle, &M.Firmware.SystemTable);
    Installed = M.InstallPciIo(Igd);
  });
  if (!Ran) {
    NoteHalt(M, Trap, Step::Quorvel, std::nullopt, Result);
    return;
  }
  Result.QuorvelStatus = Status;
  if (EfiError(Installed)) {
    Result.Faults.push_back("the IGD's PCI I/O protocol could not be installed: " +
                            StatusName(Installed));
  }
  Result.QuorvelPlaced = NewAllocations(Before, M.Memory.Allocations());
  for (const auto &Write : Igd.Config->Writes()) {
    Result.QuorvelWrites.push_back(
        {Write.Offset, Write.Width, Write.Value, Igd.Config->Writable(Write.Offset, Write.Width)});
  }
  Result.Asls = Igd.Config->Read(IGD_ASLS_OFFSET, 4);
  if (EfiError(Status) || Machine.OpRegion.empty()) {
    return;
  }
  Result.OpRegionCopyMatches = CopyMatches(M, Machine, Result.Asls);
}

void StartVantrelAndAsk(sim::Machine &M, const sim::PageFaultTrap &Trap,
                        const sim::LoadedImage &Image, Outcome &Result) {
  EFI_IMAGE_ENTRY_POINT Entry = Image.Entry("VantrelEntryPoint");
  EFI_HANDLE Handle = M.Firmware.NewImageHandle();
  EFI_STATUS Status = EFI_SUCCESS;
  if (!M.Run([&] { Status = Entry(Handle, &M.Firmware.SystemTable); })) {
    NoteHalt(M, Trap, Step::VantrelEntry, std::nullopt, Result);
    return;
  }
  Result.VantrelStatus = Status;
  VOID *Interface = nullptr;
  EFI_STATUS Located =
      M.Firmware.BootServices.LocateProtocol(&gVantrelProtocolGuid, nullptr, &Interface);
  if (EfiError(Located) || Interface == nullptr) {
    return;
  }
  Result.ProtocolFound = true;
  auto *Protocol = static_cast<VANTREL_PROTOCOL *>(Interface);
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINT32 Size = 0;
  EFI_STATUS Answer = EFI_SUCCESS;
  std::optional<Relocation> Moved = KeepRawVbtInMachine(M, Result.Asls);
  if (!M.Run([&] { Answer = Protocol->GetVbtData(&Address, &Size); })) {
    NoteHalt(M, Trap, Step::GetVbtData, Moved, Result);
    return;
  }
  Result.GetVbtDataStatus = Answer;
  if (EfiError(Answer)) {
    return;
  }
  Result.VbtAddress = Address;
  Result.VbtSize = Size;
  if (Size != 0 && M.Memory.IsAllocated(Address, Size)) {
    Result.Vbt = M.Memory.Read(Address, Size);
  } else if (Size != 0) {
    Result.Faults.push_back("GetVbtData handed out memory that is not allocated");
  }
}

} // namespace

Outcome Run(const Setup &Machine, const DriverImages &Images) {
  Outcome Result;
  // The trap goes in before the machine and out after it.
  sim::PageFaultTrap Trap;
  auto M = std::make_unique<sim::Machine>();
  M->Pcd.SetHostBridgeDeviceId(Machine.HostBridgeDeviceId);
  if (EfiError(M->Pcd.Install(M->Firmware.Protocols))) {
    Result.Faults.push_back("the platform configuration database could not be installed");
  }
  const qemurules::Plays Qemu = QemuPlays(Machine);
  PublishFiles(*M, Machine, Qemu);
  sim::PciIoDevice &Igd = M->AddPciIo(
      {0, 0, 2, 0}, sim::MakeQemuIgd(Machine.IgdDeviceId, Machine.IgdClassCode, Qemu.Bdsm));

  StartQuorvel(*M, Trap, Machine, Images.Quorvel, Igd, Result);
  if (Result.Halt.empty()) {
    StartVantrelAndAsk(*M, Trap, Images.Vantrel, Result);
  }
  Result.Serial = M->Uart.Text();
  Result.Faults.insert(Result.Faults.end(), M->Faults().begin(), M->Faults().end());
  M.reset();
  return Result;
}

qemurules::Plays QemuPlays(const Setup &Machine) {
  qemurules::Assignment Igd;
  Igd.DeviceId = Machine.IgdDeviceId;
  Igd.ClassCode = Machine.IgdClassCode;
  Igd.Ggc = uint16_t{0}; // the VGA on, GGC.IVD clear
  Igd.PcMachine = Machine.HostBridgeDeviceId == sim::PcdProtocol::kI440fxHostBridge;
  Igd.OpRegionOption = true;
  return qemurules::Play(Igd, *Machine.Qemu);
}

std::string StatusName(EFI_STATUS Status) {
  if (const char *Name = EfiStatusName(Status)) {
    return Name;
  }
  return cli::Hex(Status);
}

std::string MemoryTypeName(uint32_t Type) {
  switch (Type) {
  case EfiReservedMemoryType:
    return "EfiReservedMemoryType";
  case EfiACPIMemoryNVS:
    return "EfiACPIMemoryNVS";
  default:
    return "memory type " + std::to_string(Type);
  }
}

} // namespace igddryrun
