// SPDX-License-Identifier: BSD-2-Clause
#include "sim/IoMmu.h"

#include "ServiceCalls.h"
#include "sim/Machine.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Models the EDK II IOMMU protocol for simulated devices. The map, unmap, allocate and free
// members log the call, return an injected status if there is one, and otherwise forward to the
// machine's IoMmu object. Mapping gives host memory a device address and, except for common
// buffers, a bounce copy that the device works on; unmapping copies device writes back. Released
// records stay in Mappings_ and Buffers_, while the two live lists decide what can still be used.
bool IsCommonBuffer(IOMMU_OPERATION Operation) {
  return Operation == EfiPciOperationBusMasterCommonBuffer ||
         Operation == EfiPciOperationBusMasterCommonBuffer64;
}

bool IsDeviceWrite(IOMMU_OPERATION Operation) {
  return Operation == EfiPciOperationBusMasterWrite || Operation == EfiPciOperationBusMasterWrite64;
}

// Attributes a buffer may be allocated with.
constexpr UINT64 kBufferAttributes =
    EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE | 0x0080 /* write combine */ | 0x0800 /* cached */;

EFI_STATUS EFIAPI MapMember(IOMMU_PROTOCOL *This, IOMMU_OPERATION Operation, VOID *Host,
                            UINTN *Bytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping) {
  // The call is logged before its arguments are validated, so Bytes may still be null here and is
  // then logged as 0.
  CallLog::Scope Call =
      M().Calls.Begin("IoMmu.Map", {Bits(This), Operation, Bits(Host), Bytes ? *Bytes : 0});
  // An injected status returns before the model is touched: no mapping is made and MapCalls_ does
  // not advance.
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  EFI_STATUS Status = M().Iommu.Map(Operation, Host, Bytes, DeviceAddress, Mapping);
  if (EfiError(Status)) {
    return Call.Finish(Status);
  }
  // The output pointers are read only after success, since Map has then found them non-null and
  // filled them.
  return Call.Finish(Status, {*Bytes, *DeviceAddress, Bits(*Mapping)});
}

EFI_STATUS EFIAPI UnmapMember(IOMMU_PROTOCOL *This, VOID *Mapping) {
  CallLog::Scope Call = M().Calls.Begin("IoMmu.Unmap", {Bits(This), Bits(Mapping)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  return Call.Finish(M().Iommu.Unmap(Mapping));
}

EFI_STATUS EFIAPI AllocateBufferMember(IOMMU_PROTOCOL *This, EFI_ALLOCATE_TYPE Type,
                                       EFI_MEMORY_TYPE MemoryType, UINTN Pages, VOID **Host,
                                       UINT64 Attributes) {
  CallLog::Scope Call =
      M().Calls.Begin("IoMmu.AllocateBuffer", {Bits(This), Type, MemoryType, Pages, Attributes});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  EFI_STATUS Status = M().Iommu.AllocateBuffer(Type, MemoryType, Pages, Host, Attributes);
  if (EfiError(Status)) {
    return Call.Finish(Status);
  }
  return Call.Finish(Status, {Bits(*Host)});
}

EFI_STATUS EFIAPI FreeBufferMember(IOMMU_PROTOCOL *This, UINTN Pages, VOID *Host) {
  CallLog::Scope Call = M().Calls.Begin("IoMmu.FreeBuffer", {Bits(This), Pages, Bits(Host)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  return Call.Finish(M().Iommu.FreeBuffer(Pages, Host));
}

EFI_STATUS EFIAPI SetAttributeMember() {
  // The caller's arguments are not needed, because Halt does not come back: it jumps out of the
  // run or aborts.
  M().Fault("IoMmu.SetAttribute is not modelled");
  M().Halt("call of an unmodelled IOMMU member");
}

} // namespace

IoMmu::IoMmu() {
  Protocol.Revision = 0x00010000;
  Protocol.SetAttribute = reinterpret_cast<VOID *>(&SetAttributeMember);
  Protocol.Map = MapMember;
  Protocol.Unmap = UnmapMember;
  Protocol.AllocateBuffer = AllocateBufferMember;
  Protocol.FreeBuffer = FreeBufferMember;
}

EFI_STATUS IoMmu::Install(UefiFirmware &Firmware) {
  EFI_STATUS Status = Firmware.Protocols.Install(&Handle_, gIoMmuProtocolGuid, &Protocol);
  // This flag makes the DMA device resolve addresses through mappings instead of using them as
  // they are.
  Installed_ = !EfiError(Status);
  return Status;
}

void IoMmu::ReportMappedBytes(unsigned NthMap, UINTN Bytes) {
  // NthMap counts from 1 and takes in only the calls that pass Map's argument check. A second
  // report for the same number replaces the first.
  ReportedBytes_[NthMap] = Bytes;
}

IoMmu::Buffer *IoMmu::BufferHolding(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) {
  for (Buffer *Candidate : LiveBuffers_) {
    UINT64 Size = PagesToBytes(Candidate->Pages);
    // Comparing by subtraction avoids overflow in Address + Length. For one page at 0x1000,
    // address 0x1F00 with length 0x100 fits exactly, and length 0x101 does not.
    if (Address >= Candidate->Host && Address - Candidate->Host <= Size &&
        Length <= Size - (Address - Candidate->Host)) {
      return Candidate;
    }
  }
  return nullptr;
}

IoMmu::Mapping *IoMmu::LiveMapping(VOID *Handle) {
  // The handle is only compared with live records, so an unknown or already unmapped one gives
  // null without being dereferenced.
  auto Found = std::find(LiveMappings_.begin(), LiveMappings_.end(), Handle);
  return Found == LiveMappings_.end() ? nullptr : *Found;
}

EFI_STATUS IoMmu::Map(IOMMU_OPERATION Operation, VOID *Host, UINTN *Bytes,
                      EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **MappingHandle) {
  if (Host == nullptr || Bytes == nullptr || DeviceAddress == nullptr || MappingHandle == nullptr ||
      Operation > EfiPciOperationBusMasterCommonBuffer64) {
    return EFI_INVALID_PARAMETER;
  }
  // Counted before the common-buffer check, so a mapping refused there uses up a number too.
  unsigned Nth = ++MapCalls_;
  auto Reported = ReportedBytes_.find(Nth);
  // The mapping never covers more than was asked, though the configured count is what the caller
  // sees. For a request of 0x1000, a configured 0x800 covers and reports 0x800, while 0x2000
  // covers 0x1000 and reports 0x2000.
  UINTN Covered = Reported == ReportedBytes_.end() ? *Bytes : std::min(*Bytes, Reported->second);
  auto HostAddress = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Host);
  // A common buffer is shared as it lies, so it must be memory this protocol allocated.
  if (IsCommonBuffer(Operation) && BufferHolding(HostAddress, Covered) == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The live list and the caller's handle both hold this record's address, so Mappings_ must be a
  // container that does not move its elements as it grows.
  Mapping &Record = Mappings_.emplace_back();
  LiveMappings_.push_back(&Record);
  Record.Operation = Operation;
  Record.Host = static_cast<UINT8 *>(Host);
  Record.Bytes = Covered;
  // The offset within the page is carried over: a host address ending in 0x678 gets a device
  // address that is 0x678 further on.
  Record.DeviceAddress = NextDeviceAddress_ + (HostAddress & EFI_PAGE_MASK);
  // Of the two extra pages, one allows for the page offset and one stays unmapped between ranges.
  // With offset 0xF00 and 0x200 bytes, the range ends at 0x1100, in the second of three reserved
  // pages.
  NextDeviceAddress_ += PagesToBytes(BytesToPages(Covered) + 2);
  if (!IsCommonBuffer(Operation)) {
    // The junk stays visible in a device-write mapping: what the device leaves unwritten reaches
    // the host as junk on unmap.
    Record.Bounce.assign(Covered, kBounceJunk);
    // The host's data is taken at this moment, so later changes by the driver do not reach the
    // device.
    if (!IsDeviceWrite(Operation) && Covered != 0) {
      std::memcpy(Record.Bounce.data(), Host, Covered);
    }
  }
  *Bytes = Reported == ReportedBytes_.end() ? Covered : Reported->second;
  *DeviceAddress = Record.DeviceAddress;
  *MappingHandle = &Record;
  return EFI_SUCCESS;
}

EFI_STATUS IoMmu::Unmap(VOID *MappingHandle) {
  Mapping *Record = LiveMapping(MappingHandle);
  if (Record == nullptr) {
    M().Fault("IoMmu.Unmap of a mapping that is not live");
    return EFI_INVALID_PARAMETER;
  }
  // For a bounced mapping, this is where the device's data first reaches host memory. A driver
  // that reads its buffer before unmapping sees the old contents.
  if (IsDeviceWrite(Record->Operation) && Record->Bytes != 0) {
    std::memcpy(Record->Host, Record->Bounce.data(), Record->Bytes);
  }
  Record->Bounce.clear();
  Record->Live = false;
  LiveMappings_.erase(std::find(LiveMappings_.begin(), LiveMappings_.end(), Record));
  return EFI_SUCCESS;
}

EFI_STATUS IoMmu::AllocateBuffer(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                 VOID **Host, UINT64 Attributes) {
  if (Host == nullptr || (Type != AllocateAnyPages && Type != AllocateMaxAddress) ||
      (MemoryType != EfiBootServicesData && MemoryType != EfiRuntimeServicesData)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kBufferAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  // For AllocateMaxAddress, *Host carries the upper limit in; for any other accepted type its old
  // value is ignored.
  EFI_PHYSICAL_ADDRESS Address = Type == AllocateMaxAddress ? reinterpret_cast<UINT64>(*Host) : 0;
  EFI_STATUS Status = M().Memory.AllocatePages(Type, MemoryType, Pages, Address);
  if (EfiError(Status)) {
    return Status;
  }
  LiveBuffers_.push_back(&Buffers_.emplace_back(Buffer{Address, Pages, true}));
  *Host = reinterpret_cast<VOID *>(Address);
  return EFI_SUCCESS;
}

EFI_STATUS IoMmu::FreeBuffer(UINTN Pages, VOID *Host) {
  auto Address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Host);
  // Address and page count must both match one allocation, so part of a buffer cannot be freed.
  auto Found = std::find_if(LiveBuffers_.begin(), LiveBuffers_.end(), [&](const Buffer *Candidate) {
    return Candidate->Host == Address && Candidate->Pages == Pages;
  });
  if (Found == LiveBuffers_.end()) {
    M().Fault("IoMmu.FreeBuffer of memory it did not allocate");
    return EFI_INVALID_PARAMETER;
  }
  for (const Mapping *Record : LiveMappings_) {
    auto Start = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Record->Host);
    if (Start >= Address && Start - Address < PagesToBytes(Pages)) {
      // The fault is only recorded; the loop goes on and the buffer is still freed.
      M().Fault("IoMmu.FreeBuffer of a buffer that is still mapped");
    }
  }
  (*Found)->Live = false;
  LiveBuffers_.erase(Found);
  return M().Memory.FreePages(Address, Pages);
}

UINT8 *IoMmu::DeviceAccess(UINT64 Address, UINT64 Length) {
  for (Mapping *Live : LiveMappings_) {
    Mapping &Record = *Live;
    // Bounce is empty for common buffers and for zero-length mappings, where the host memory
    // itself is the backing.
    UINT8 *Backing = Record.Bounce.empty() ? Record.Host : Record.Bounce.data();
    // The whole access must fit in a single mapping; one that runs across two is not joined.
    if (Address >= Record.DeviceAddress && Address - Record.DeviceAddress <= Record.Bytes &&
        Length <= Record.Bytes - (Address - Record.DeviceAddress)) {
      return Backing + (Address - Record.DeviceAddress);
    }
    // A mapped common buffer is shared memory, which the device reaches at its own address.
    auto Host = reinterpret_cast<UINT64>(Record.Host);
    if (IsCommonBuffer(Record.Operation) && Address >= Host && Address - Host <= Record.Bytes &&
        Length <= Record.Bytes - (Address - Host)) {
      return Record.Host + (Address - Host);
    }
  }
  return nullptr;
}

size_t IoMmu::LiveMappingCount() const {
  return LiveMappings_.size();
}

size_t IoMmu::LiveBufferCount() const {
  return LiveBuffers_.size();
}

} // namespace sim
