// SPDX-License-Identifier: BSD-2-Clause
#include "PlayedDeviceMembers.h"

#include "ByteOrder.h"
#include "DriverCalls.h"

namespace e2e {
namespace {

// The widths' low two bits give the element size; 4 to 7 keep the offset (a FIFO), 8 to 11
// keep the buffer (a fill).
constexpr EFI_PCI_IO_PROTOCOL_WIDTH kFifoWidths = 4;
// Widths from here up to kWidthCount are fills; those from kFifoWidths up to here are FIFOs, and
// those below both advance offset and buffer alike.
constexpr EFI_PCI_IO_PROTOCOL_WIDTH kFillWidths = 8;
// The first value that is no width; CheckAccess refuses it and all above.
constexpr EFI_PCI_IO_PROTOCOL_WIDTH kWidthCount = 12;

// One BAR access as the driver asked for it, passed whole to the check, the transfer and the log.
// Count is in elements of Width, not in bytes, and Offset is in bytes from the BAR's start.
struct ACCESS {
  BOOLEAN Io;
  EFI_PCI_IO_PROTOCOL_WIDTH Width;
  UINT8 BarIndex;
  UINT64 Offset;
  UINTN Count;
};

// Widths 0 to 3 give 1, 2, 4 and 8 bytes, and the FIFO and fill widths repeat them: width 6 has
// low bits 2, so its elements are 4 bytes.
UINTN ElementBytes(EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  return UINTN{1} << (Width & 3);
}

// EFI_UNSUPPORTED where the BAR is not of the access's kind or the range passes its end.
EFI_STATUS CheckAccess(const PLAYED_PCI_DEVICE &Device, const ACCESS &Access, const VOID *Buffer) {
  // Comes before any use of the width, so that the code after it sees only the three groups of
  // four.
  if (Access.Width >= kWidthCount || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Access.BarIndex >= PLAYED_BAR_COUNT) {
    return EFI_UNSUPPORTED;
  }
  const PLAYED_BAR &Bar = Device.Bars[Access.BarIndex];
  // The bytes of the BAR that are touched. A FIFO stays on one element however large Count is,
  // while a fill moves through the BAR like a plain access: four 4-byte elements span 4 bytes as a
  // FIFO and 16 otherwise.
  UINT64 Span = Access.Width >= kFifoWidths && Access.Width < kFillWidths
                    ? ElementBytes(Access.Width)
                    : ElementBytes(Access.Width) * Access.Count;
  // A Length of 0 marks a BAR the device does not have. Bounding Count by Length keeps the product
  // in Span from wrapping unnoticed, and Offset is tested before it is subtracted. With Length
  // 0x1000 and Offset 0xFFC, one 4-byte element fits and two do not.
  if (Bar.Length == 0 || Bar.Io != Access.Io || Access.Count == 0 || Access.Count > Bar.Length ||
      Access.Offset > Bar.Length || Span > Bar.Length - Access.Offset) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Matches the exact offset only, and the width is not part of the key: after a 4-byte write at
// 0x10, a read at 0x11 finds nothing. The pointer leads into Device.Store, where a later Remember
// may give the slot to another register.
STORED_REGISTER *Find(PLAYED_PCI_DEVICE &Device, BOOLEAN Io, UINT8 BarIndex, UINT64 Offset) {
  for (UINTN Index = 0; Index < Device.StoreCount; Index++) {
    STORED_REGISTER &Register = Device.Store[Index];
    if (Register.Io == Io && Register.BarIndex == BarIndex && Register.Offset == Offset) {
      return &Register;
    }
  }
  return nullptr;
}

// Keeps one entry for each place, so a second write to the same offset updates its value and takes
// no new slot.
void Remember(PLAYED_PCI_DEVICE &Device, BOOLEAN Io, UINT8 BarIndex, UINT64 Offset, UINT64 Value) {
  STORED_REGISTER *Register = Find(Device, Io, BarIndex, Offset);
  if (Register == nullptr) {
    UINTN Slot = Device.StoreCount;
    if (Slot == PLAYED_STORE_SIZE) {
      // A full store gives up its slots in turn, round and round, whatever their last use. The
      // register that was there reads as 0 from then on.
      Slot = Device.NextEvicted;
      Device.NextEvicted = (Device.NextEvicted + 1) % PLAYED_STORE_SIZE;
    } else {
      Device.StoreCount++;
    }
    Register = &Device.Store[Slot];
  }
  *Register = {Io, BarIndex, Offset, Value};
}

// Reads give each element the last value written to its place, or 0.
EFI_STATUS Transfer(EFI_PCI_IO_PROTOCOL *This, const ACCESS &Access, BOOLEAN Write, VOID *Buffer) {
  // This must be the protocol instance inside a played device, since the device is found from its
  // address.
  PLAYED_PCI_DEVICE &Device = *PlayedDeviceOf(This);
  EFI_STATUS Status = CheckAccess(Device, Access, Buffer);
  if (EfiError(Status)) {
    return Status;
  }
  UINTN Size = ElementBytes(Access.Width);
  BOOLEAN Fifo = Access.Width >= kFifoWidths && Access.Width < kFillWidths;
  BOOLEAN Fill = Access.Width >= kFillWidths;
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Access.Count; Index++) {
    // A FIFO keeps the BAR offset and a fill keeps the buffer element, so one of the two terms
    // drops out. For 4-byte elements, index 2 of a plain access at 0x100 is offset 0x108 and
    // buffer byte 8.
    UINT64 Offset = Access.Offset + (Fifo ? 0 : Index * Size);
    UINT8 *Element = Bytes + (Fill ? 0 : Index * Size);
    // Only the first PLAYED_STORED_ELEMENTS elements of one access go through the store, which
    // keeps a large block transfer from pushing out every register. Later ones are dropped when
    // written and read as 0, and the access still succeeds.
    BOOLEAN Stored = Index < PLAYED_STORED_ELEMENTS;
    if (Write) {
      if (Stored) {
        Remember(Device, Access.Io, Access.BarIndex, Offset, ReadLittleEndian(Element, Size));
      }
      continue;
    }
    const STORED_REGISTER *Register =
        Stored ? Find(Device, Access.Io, Access.BarIndex, Offset) : nullptr;
    // Writes the element even when nothing is stored, so a successful read leaves none of the
    // caller's old bytes in it.
    WriteLittleEndian(Element, Register != nullptr ? Register->Value : 0, Size);
  }
  return EFI_SUCCESS;
}

// Runs after the transfer, so that the first element of a read is the value the driver received.
void LogTransfer(const VOID *Caller, const char *What, const ACCESS &Access, const VOID *Buffer,
                 EFI_STATUS Status) {
  if (!BeginDriverCall(Caller, What)) {
    return;
  }
  Put("BAR ");
  PutDec(Access.BarIndex);
  Put(", ");
  PutHex(Access.Offset);
  Put(", ");
  PutDec(Access.Count);
  Put(" x ");
  PutDec(ElementBytes(Access.Width));
  Put(" bytes");
  // Only a successful access has a buffer known to be non-null and a width known to be valid.
  if (Status == EFI_SUCCESS) {
    Put(", first ");
    PutHex(ReadLittleEndian(static_cast<const UINT8 *>(Buffer), ElementBytes(Access.Width)));
  }
  Put(")");
  EndDriverCall(Status);
}

// Mem.Read, Mem.Write, Io.Read and Io.Write.
template <bool Io, bool Write>
EFI_STATUS EFIAPI BarAccess(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 Bar,
                            UINT64 Offset, UINTN Count, VOID *Buffer) {
  constexpr const char *Name = Io ? (Write ? "PciIo.Io.Write(" : "PciIo.Io.Read(")
                                  : (Write ? "PciIo.Mem.Write(" : "PciIo.Mem.Read(");
  ACCESS Access = {Io, Width, Bar, Offset, Count};
  EFI_STATUS Status = Transfer(This, Access, Write, Buffer);
  // The return address must be taken in the member itself, where it is the driver's code; inside
  // LogTransfer it would name this function.
  LogTransfer(__builtin_return_address(0), Name, Access, Buffer, Status);
  return Status;
}

// One read: the register holds what was last written, so a poll ends at once or never.
EFI_STATUS Poll(EFI_PCI_IO_PROTOCOL *This, BOOLEAN Io, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 Bar,
                UINT64 Offset, UINT64 Mask, UINT64 Value, UINT64 *Result) {
  // Only the four plain widths can be polled. Each reads at most 8 bytes, which is what Read
  // holds.
  if (Width >= kFifoWidths || Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Starts at 0 because a narrow read fills only the low bytes.
  UINT64 Read = 0;
  EFI_STATUS Status = Transfer(This, {Io, Width, Bar, Offset, 1}, FALSE, &Read);
  if (EfiError(Status)) {
    return Status;
  }
  *Result = Read;
  // The value goes to Result on a timeout too. With 0x12 stored, mask 0x10 and value 0x10 succeed,
  // while mask 0x01 and value 0x01 time out. Value is compared unmasked, so a bit of it outside
  // Mask can never match.
  return (Read & Mask) == Value ? EFI_SUCCESS : EFI_TIMEOUT;
}

// PollMem and PollIo.
template <bool Io>
EFI_STATUS EFIAPI PollBar(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 Bar,
                          UINT64 Offset, UINT64 Mask, UINT64 Value, UINT64, UINT64 *Result) {
  // The delay, the unnamed parameter, is not used: a timeout is answered without waiting.
  EFI_STATUS Status = Poll(This, Io, Width, Bar, Offset, Mask, Value, Result);
  if (BeginDriverCall(__builtin_return_address(0), Io ? "PciIo.PollIo(" : "PciIo.PollMem(")) {
    Put("BAR ");
    PutDec(Bar);
    Put(", ");
    PutHex(Offset);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

// No copy is made between BARs, whatever the arguments; the call is still logged, so that a
// driver's attempt shows.
EFI_STATUS EFIAPI CopyMem(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8,
                          UINT64, UINTN) {
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.CopyMem()")) {
    EndDriverCall(EFI_UNSUPPORTED);
  }
  return EFI_UNSUPPORTED;
}

// The played devices reach memory as the processor does.
EFI_STATUS EFIAPI Map(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_OPERATION, VOID *HostAddress,
                      UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping) {
  // *NumberOfBytes is left as it came, which tells the driver that the whole range was mapped.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (HostAddress != nullptr && NumberOfBytes != nullptr && DeviceAddress != nullptr &&
      Mapping != nullptr) {
    *DeviceAddress = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress);
    *Mapping = HostAddress;
    Status = EFI_SUCCESS;
  }
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.Map(")) {
    PutHex(reinterpret_cast<UINT64>(HostAddress));
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

// Map sets nothing aside, so there is nothing to release and any mapping is accepted.
EFI_STATUS EFIAPI Unmap(EFI_PCI_IO_PROTOCOL *, VOID *) {
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.Unmap()")) {
    EndDriverCall(EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE Type,
                                 UINTN Pages, VOID **HostAddress, UINT64) {
  EFI_BOOT_SERVICES *BootServices = PlayedDeviceOf(This)->BootServices;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  // A played device may have no boot services; it then can't allocate, and *HostAddress is left
  // untouched.
  if (HostAddress != nullptr && BootServices == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (HostAddress != nullptr) {
    EFI_PHYSICAL_ADDRESS Address = 0;
    // The driver's allocation type and attributes are ignored; memory type and page count are
    // passed on. When the allocation fails, *HostAddress becomes null.
    Status = BootServices->AllocatePages(AllocateAnyPages, Type, Pages, &Address);
    *HostAddress = EfiError(Status) ? nullptr : reinterpret_cast<VOID *>(Address);
  }
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.AllocateBuffer(")) {
    PutDec(Pages);
    Put(" pages)");
    EndDriverCall(Status);
  }
  return Status;
}

EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress) {
  EFI_BOOT_SERVICES *BootServices = PlayedDeviceOf(This)->BootServices;
  // Pages must be the count given to AllocateBuffer, as the pages go straight back to the
  // firmware.
  EFI_STATUS Status =
      BootServices == nullptr
          ? EFI_INVALID_PARAMETER
          : BootServices->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress), Pages);
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.FreeBuffer()")) {
    EndDriverCall(Status);
  }
  return Status;
}

// Map hands out the processor's own addresses and no write is held back, so there is nothing to
// flush.
EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL *) {
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.Flush()")) {
    EndDriverCall(EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

// Indexed by the operation's value, so the order must stay that of the protocol's enumeration, 0
// for Get to 4 for Supported.
constexpr const char *kAttributeOperations[] = {"Get", "Set", "Enable", "Disable", "Supported"};

// The command register follows the I/O, memory and bus-master decodes.
void ShowDecodes(PLAYED_PCI_DEVICE &Device) {
  // Clears the three decode bits and keeps the rest: a command of 0x0407 with only the memory
  // attribute left becomes 0x0402.
  UINT16 Command = static_cast<UINT16>(ReadLittleEndian(&Device.Config[0x04], 2) & ~0x7U);
  Command |= (Device.Attributes & EFI_PCI_IO_ATTRIBUTE_IO) != 0 ? 0x1 : 0;
  Command |= (Device.Attributes & EFI_PCI_IO_ATTRIBUTE_MEMORY) != 0 ? 0x2 : 0;
  Command |= (Device.Attributes & EFI_PCI_IO_ATTRIBUTE_BUS_MASTER) != 0 ? 0x4 : 0;
  WriteLittleEndian(&Device.Config[0x04], Command, 2);
}

EFI_STATUS ChangeAttributes(PLAYED_PCI_DEVICE &Device,
                            EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes,
                            UINT64 *Result) {
  // Get and Supported only report and return from here; the other three go on to change the
  // device.
  switch (Operation) {
  case EfiPciIoAttributeOperationGet:
  case EfiPciIoAttributeOperationSupported:
    if (Result == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Result =
        Operation == EfiPciIoAttributeOperationGet ? Device.Attributes : Device.SupportedAttributes;
    return EFI_SUCCESS;
  case EfiPciIoAttributeOperationSet:
  case EfiPciIoAttributeOperationEnable:
  case EfiPciIoAttributeOperationDisable:
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  // One unsupported bit refuses the whole request, for Disable as well, before anything changes.
  // Device.Attributes thus gains no bit outside SupportedAttributes here.
  if ((Attributes & ~Device.SupportedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  if (Operation == EfiPciIoAttributeOperationSet) {
    Device.Attributes = Attributes;
  } else if (Operation == EfiPciIoAttributeOperationEnable) {
    Device.Attributes |= Attributes;
  } else {
    Device.Attributes &= ~Attributes;
  }
  // Must follow each change, or a driver that reads the command register would see the old
  // decodes.
  ShowDecodes(Device);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This,
                             EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes,
                             UINT64 *Result) {
  EFI_STATUS Status = ChangeAttributes(*PlayedDeviceOf(This), Operation, Attributes, Result);
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.Attributes(")) {
    // The operation comes from the driver and may be out of range, so it is tested before it
    // indexes the names. The number logged after it is the argument, not the resulting attributes.
    Put(Operation < 5 ? kAttributeOperations[Operation] : "?");
    Put(", ");
    PutHex(Attributes);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

// Either output may be null, but not both. *Supports is set before the allocation, so it is
// written even when the descriptors then fail with EFI_OUT_OF_RESOURCES.
EFI_STATUS DescribeBar(PLAYED_PCI_DEVICE &Device, UINT8 BarIndex, UINT64 *Supports,
                       VOID **Resources) {
  if (Supports == nullptr && Resources == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BarIndex >= PLAYED_BAR_COUNT || Device.Bars[BarIndex].Length == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Supports != nullptr) {
    *Supports = 0; // no cacheability of its own to set
  }
  if (Resources == nullptr) {
    return EFI_SUCCESS;
  }
  // Packed because a reader finds the end tag directly after the first descriptor's last byte,
  // with no padding between.
  struct DESCRIPTORS {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bar;
    EFI_ACPI_END_TAG_DESCRIPTOR End;
  } __attribute__((packed));
  VOID *Pool = nullptr;
  // The buffer passes to the caller, who frees it with FreePool; nothing here keeps a pointer to
  // it.
  if (Device.BootServices == nullptr || EfiError(Device.BootServices->AllocatePool(
                                            EfiBootServicesData, sizeof(DESCRIPTORS), &Pool))) {
    return EFI_OUT_OF_RESOURCES;
  }
  const PLAYED_BAR &Bar = Device.Bars[BarIndex];
  DESCRIPTORS *Out = static_cast<DESCRIPTORS *>(Pool);
  *Out = {};
  // The length leaves out the tag byte and the two length bytes, hence the 3. The range's maximum
  // is its last address: base 0xE0000000 with length 0x1000 ends at 0xE0000FFF. The 64 is the
  // granularity, given for every memory BAR.
  Out->Bar = {ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR,
              sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3,
              Bar.Io ? ACPI_ADDRESS_SPACE_TYPE_IO : ACPI_ADDRESS_SPACE_TYPE_MEM,
              0,
              Bar.Prefetchable ? ACPI_SPECIFIC_FLAG_PREFETCHABLE : UINT8{0},
              Bar.Io ? UINT64{0} : UINT64{64},
              Bar.Base,
              Bar.Base + Bar.Length - 1,
              0,
              Bar.Length};
  // ACPI takes a checksum of 0 in the end tag as valid, so none is computed.
  Out->End = {ACPI_END_TAG_DESCRIPTOR, 0};
  *Resources = Out;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetBarAttributes(EFI_PCI_IO_PROTOCOL *This, UINT8 BarIndex, UINT64 *Supports,
                                   VOID **Resources) {
  EFI_STATUS Status = DescribeBar(*PlayedDeviceOf(This), BarIndex, Supports, Resources);
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.GetBarAttributes(BAR ")) {
    PutDec(BarIndex);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

// Leaves the caller's offset and length unwritten. This agrees with the 0 that DescribeBar reports
// as the attributes a BAR supports.
EFI_STATUS EFIAPI SetBarAttributes(EFI_PCI_IO_PROTOCOL *, UINT64, UINT8, UINT64 *, UINT64 *) {
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.SetBarAttributes()")) {
    EndDriverCall(EFI_UNSUPPORTED);
  }
  return EFI_UNSUPPORTED;
}

} // namespace

// PciIo must lie inside a PLAYED_PCI_DEVICE, because the members get back to the device from it.
// The configuration-space accessors in Pci and GetLocation are not set here; the caller has to
// fill them.
void SetPlayedMembers(EFI_PCI_IO_PROTOCOL *PciIo) {
  PciIo->PollMem = PollBar<false>;
  PciIo->PollIo = PollBar<true>;
  // The template arguments are Io, then Write, and each pair is in the order read, write; swapping
  // them would still compile.
  PciIo->Mem = {BarAccess<false, false>, BarAccess<false, true>};
  PciIo->Io = {BarAccess<true, false>, BarAccess<true, true>};
  PciIo->CopyMem = CopyMem;
  PciIo->Map = Map;
  PciIo->Unmap = Unmap;
  PciIo->AllocateBuffer = AllocateBuffer;
  PciIo->FreeBuffer = FreeBuffer;
  PciIo->Flush = Flush;
  PciIo->Attributes = Attributes;
  PciIo->GetBarAttributes = GetBarAttributes;
  PciIo->SetBarAttributes = SetBarAttributes;
  // Size 0 and a null image tell a driver that the device has no option ROM.
  PciIo->RomSize = 0;
  PciIo->RomImage = nullptr;
}

} // namespace e2e
