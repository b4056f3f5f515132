// SPDX-License-Identifier: BSD-2-Clause
// The arrival handler: which devices it recognises, the OpRegion copy and ASLS, the stolen
// memory and BDSM, and what each failure leaves behind.
#include "QuorvelFixture.h"

#include "Igd.h"
#include "Pages.h"

#include <algorithm>

namespace quorvel_test {
namespace {

using sim::PhysicalMemory;

// The failure tests inject this status into one service call. No test here compares it, because a
// failure in the handler shows only in the writes, the allocations and the device that follows.
constexpr EFI_STATUS kOddError = EncodeError(0x63);

// Tests install their devices first, call Start, and then judge the run by the register writes and
// allocations it left. A device installed after Start is handled by a signal of its own, inside
// Install.
class Arrival : public QuorvelTest {
protected:
  // Publishes the files (a size of 0 leaves a file out) and runs the entry, which signals the
  // handler once for every device installed so far.
  void Start(UINTN OpRegionSize, UINT64 BdsmSize) {
    // A size of 0 must not become an empty file: the entry refuses an empty OpRegion file with
    // EFI_PROTOCOL_ERROR, and the handler would never be armed.
    if (OpRegionSize != 0) {
      AddOpRegion(OpRegionSize);
    }
    if (BdsmSize != 0) {
      AddBdsmSize(BdsmSize);
    }
    // A fatal assertion in a helper leaves only the helper, so the test body still goes on after a
    // failed entry.
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  }

  // The OpRegion copy that ASLS points at: the file's bytes, then zeros to the page's end.
  void ExpectOpRegionCopyAt(UINT32 Asls, UINTN Size) {
    // For 0x2001 bytes this gives 3 pages, or 0x3000 bytes: the first 0x2001 must equal the file's
    // pattern and the last 0xFFF must be zero. A size that is a whole number of pages leaves a
    // tail of length 0.
    const UINTN Pages = BytesToPages(Size);
    EXPECT_EQ(Asls % EFI_PAGE_SIZE, 0u);
    EXPECT_EQ(M.Memory.TypeAt(Asls), EfiACPIMemoryNVS);
    EXPECT_TRUE(M.Memory.IsAllocated(Asls, PagesToBytes(Pages)));
    EXPECT_EQ(M.Memory.Read(Asls, Size), Pattern(Size));
    EXPECT_TRUE(M.Memory.AllBytesAre(Asls + Size, PagesToBytes(Pages) - Size, 0));
  }

  // Allocations, register writes and the frees that follow a failed write, in order. The
  // aligned allocator's own trimming, between an allocation and its write, is left out.
  std::vector<std::string> Steps() const {
    // The result lists attempts, not successes: an allocation or write that was made to fail still
    // appears. AfterWrite is true only between a register write and the next allocation, so a free
    // counts as giving memory back only there.
    std::vector<std::string> Result;
    bool AfterWrite = false;
    for (const auto &Call : M.Calls.All()) {
      if (Call.Service == "AllocatePages") {
        // Argument 1 of AllocatePages is the memory type. Any type other than ACPI NVS is reported
        // as reserved.
        Result.push_back(Call.Arguments[1] == EfiACPIMemoryNVS ? "allocate NVS"
                                                               : "allocate reserved");
        AfterWrite = false;
      } else if (Call.Service == "PciIo.Pci.Write") {
        // Argument 2 is the configuration space offset. Every offset other than ASLS is labelled
        // BDSM, so a stray write elsewhere would still show up as an extra step.
        Result.push_back(Call.Arguments[2] == IGD_ASLS_OFFSET ? "write ASLS" : "write BDSM");
        AfterWrite = true;
      } else if (Call.Service == "FreePages" && AfterWrite) {
        Result.push_back("free");
      }
    }
    return Result;
  }
};

struct RecognitionCase {
  const char *Name;
  UINT16 VendorId;
  UINT8 BaseClass, SubClass, ProgIf;
  bool Handled;
};

void PrintTo(const RecognitionCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class Recognition : public Arrival, public ::testing::WithParamInterface<RecognitionCase> {};

// The device sits at 0:2.0, the one place that gets stolen memory, and both files exist. A
// recognised device therefore has to show one write to each register, and an unrecognised one
// shows none.
TEST_P(Recognition, VendorAndClassCodeDecide) {
  const RecognitionCase &Case = GetParam();
  sim::PciIoDevice &Device =
      AddDevice({0, 0, 2, 0}, Case.VendorId, Case.BaseClass, Case.SubClass, Case.ProgIf);
  Install(Device);
  Start(0x1000, 1 << 20);
  EXPECT_EQ(WritesTo(Device, IGD_ASLS_OFFSET).size(), Case.Handled ? 1u : 0u);
  EXPECT_EQ(WritesTo(Device, IGD_BDSM_OFFSET).size(), Case.Handled ? 1u : 0u);
  // An unrecognised device must be turned away before anything is allocated, and no other
  // configuration register may be written either.
  if (!Case.Handled) {
    EXPECT_TRUE(Device.Config->Writes().empty());
    EXPECT_TRUE(M.Memory.Allocations().empty());
  }
}

// Only the first two rows are accepted: vendor 0x8086 with base class 3, subclass 0x00 or 0x80,
// and interface 0. The others each break part of that rule. SwappedVendorBytes would be accepted
// if the two vendor bytes were read in the wrong order.
const RecognitionCase kRecognitionCases[] = {
    {"IntelVga", 0x8086, 0x03, 0x00, 0x00, true},
    {"IntelOtherDisplay", 0x8086, 0x03, 0x80, 0x00, true},
    {"Intel8514Interface", 0x8086, 0x03, 0x00, 0x01, false},
    {"IntelOtherDisplayInterface1", 0x8086, 0x03, 0x80, 0x01, false},
    {"Intel3dController", 0x8086, 0x03, 0x02, 0x00, false},
    {"IntelOtherDisplayOfAnotherClass", 0x8086, 0x04, 0x80, 0x00, false},
    {"IntelXga", 0x8086, 0x03, 0x01, 0x00, false},
    {"IntelNetwork", 0x8086, 0x02, 0x00, 0x00, false},
    {"OtherVendorVga", 0x1002, 0x03, 0x00, 0x00, false},
    {"OtherVendorOtherDisplay", 0x10DE, 0x03, 0x80, 0x00, false},
    {"SwappedVendorBytes", 0x8680, 0x03, 0x00, 0x00, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Recognition, ::testing::ValuesIn(kRecognitionCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(Arrival, DeviceIdAndRevisionPlayNoPart) {
  auto Config = sim::PciConfigSpace::Make(0x8086, 0xFFFF, 0x03, 0x00, 0x00);
  // The revision shares its 32-bit register with the class code, in the lowest byte. A comparison
  // that failed to drop that byte would reject this device.
  Config->Poke(0x08, 1, 0xEE); // revision
  sim::PciIoDevice &Device = M.AddPciIo({0, 1, 0, 0}, Config);
  Install(Device);
  Start(0x1000, 1 << 20);
  EXPECT_EQ(WritesTo(Device, IGD_ASLS_OFFSET).size(), 1u);
}

// Both sizes are one byte past a page boundary, so rounding up is visible: 0x2001 bytes take 3
// pages, and 1 MiB plus 1 byte takes 257.
TEST_F(Arrival, IgdGetsItsOpRegionFirstThenItsStolenMemory) {
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  Start(0x2000 + 1, (1 << 20) + 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"allocate NVS", "write ASLS", "allocate reserved",
                                               "write BDSM"}));

  const std::vector<UINT32> Asls = WritesTo(Igd, IGD_ASLS_OFFSET);
  ASSERT_EQ(Asls.size(), 1u);
  ExpectOpRegionCopyAt(Asls[0], 0x2001);
  EXPECT_EQ(AllocationsOf(EfiACPIMemoryNVS),
            (std::vector<PhysicalMemory::Range>{{Asls[0], 3, EfiACPIMemoryNVS}}));

  const std::vector<UINT32> Bdsm = WritesTo(Igd, IGD_BDSM_OFFSET);
  ASSERT_EQ(Bdsm.size(), 1u);
  // Stolen memory must start on a 1 MiB boundary, which is stricter than the page alignment of an
  // ordinary allocation. The exact range expected next also shows that nothing extra stays
  // allocated around the aligned block.
  EXPECT_EQ(Bdsm[0] % (1 << 20), 0u);
  EXPECT_EQ(AllocationsOf(EfiReservedMemoryType),
            (std::vector<PhysicalMemory::Range>{{Bdsm[0], 257, EfiReservedMemoryType}}));
  EXPECT_TRUE(M.Memory.AllBytesAre(Bdsm[0], PagesToBytes(257), 0));
  // Both requests asked for memory at or below 4 GiB.
  for (const auto &Call : M.Calls.Of("AllocatePages")) {
    EXPECT_EQ(Call.Arguments[0], AllocateMaxAddress);
    EXPECT_EQ(Call.Arguments[3], 0xFFFFFFFFu);
  }
}

struct SizeCase {
  const char *Name;
  UINTN Bytes;
  UINTN Pages;
};

void PrintTo(const SizeCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class OpRegionSize : public Arrival, public ::testing::WithParamInterface<SizeCase> {};

// The size file is left out, so the NVS copy is the only memory the handler places and a SetMem
// call can come only from its tail.
TEST_P(OpRegionSize, CopyFillsWholePagesWithZerosAfterTheFile) {
  const SizeCase &Case = GetParam();
  sim::PciIoDevice &Device = AddDevice({0, 1, 0, 0});
  Install(Device);
  Start(Case.Bytes, 0);
  const std::vector<UINT32> Asls = WritesTo(Device, IGD_ASLS_OFFSET);
  ASSERT_EQ(Asls.size(), 1u);
  ExpectOpRegionCopyAt(Asls[0], Case.Bytes);
  EXPECT_EQ(AllocationsOf(EfiACPIMemoryNVS),
            (std::vector<PhysicalMemory::Range>{{Asls[0], Case.Pages, EfiACPIMemoryNVS}}));
  // The tail is zeroed only where there is one.
  EXPECT_EQ(M.Calls.CountOf("SetMem"), Case.Bytes % EFI_PAGE_SIZE != 0 ? 1u : 0u);
}

// The last row is 0x3800 bytes: three full pages and 0x800 bytes of a fourth, so 0x800 zeros
// follow the file. Exactly8KiB has no tail and must make no SetMem call.
const SizeCase kOpRegionSizes[] = {
    {"OneByte", 1, 1},
    {"Exactly8KiB", 0x2000, 2},
    {"8KiBPlusOne", 0x2001, 3},
    {"OpRegionOfQemu", 0x2000 + 0x1800, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpRegionSize, ::testing::ValuesIn(kOpRegionSizes),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A location is segment, bus, device, function. The last three rows each differ from 0:2.0 in one
// part only, function, bus and device in turn, so a handler that ignored one of them would fail
// its row.
TEST_F(Arrival, StolenMemoryOnlyForTheDeviceAt0_2_0OfAnySegment) {
  struct Placed {
    sim::PciLocation Where;
    bool Stolen;
  };
  const Placed Devices[] = {
      {{0, 0, 2, 0}, true},  {{1, 0, 2, 0}, true},  {{0, 1, 0, 0}, false},
      {{0, 0, 2, 1}, false}, {{0, 1, 2, 0}, false}, {{0, 0, 3, 0}, false},
  };
  // Kept in the same order as Devices, so that one index finds both a device and what is expected
  // of it.
  std::vector<sim::PciIoDevice *> Installed;
  for (const Placed &Device : Devices) {
    Installed.push_back(&AddDevice(Device.Where));
    Install(*Installed.back());
  }
  Start(0x1000, 1 << 20);
  std::vector<UINT32> Copies;
  for (size_t Index = 0; Index < std::size(Devices); Index++) {
    SCOPED_TRACE(Index);
    const std::vector<UINT32> Asls = WritesTo(*Installed[Index], IGD_ASLS_OFFSET);
    ASSERT_EQ(Asls.size(), 1u);
    ExpectOpRegionCopyAt(Asls[0], 0x1000);
    Copies.push_back(Asls[0]);
    EXPECT_EQ(WritesTo(*Installed[Index], IGD_BDSM_OFFSET).size(), Devices[Index].Stolen ? 1u : 0u);
  }
  // Each device has its own copy.
  std::sort(Copies.begin(), Copies.end());
  // Sorting puts equal addresses side by side, so finding no adjacent pair proves that all the
  // copies differ.
  EXPECT_EQ(std::adjacent_find(Copies.begin(), Copies.end()), Copies.end());
}

TEST_F(Arrival, NoOpRegionFileMeansStolenMemoryOnly) {
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  Start(0, 1 << 20);
  EXPECT_TRUE(AllocationsOf(EfiACPIMemoryNVS).empty());
  EXPECT_TRUE(WritesTo(Igd, IGD_ASLS_OFFSET).empty());
  EXPECT_EQ(WritesTo(Igd, IGD_BDSM_OFFSET).size(), 1u);
}

TEST_F(Arrival, NoSizeFileMeansOpRegionOnly) {
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  Start(0x1000, 0);
  EXPECT_TRUE(AllocationsOf(EfiReservedMemoryType).empty());
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_TRUE(WritesTo(Igd, IGD_BDSM_OFFSET).empty());
}

// With no device installed, the entry's own signal still runs the handler. Its first
// LocateProtocol finds nothing and the run ends there, without an allocation.
TEST_F(Arrival, NoNewInstanceReturnsAtOnce) {
  Start(0x1000, 1 << 20);
  EXPECT_EQ(M.Calls.Sequence(), (std::vector<std::string>{"CreateEvent", "RegisterProtocolNotify",
                                                          "SignalEvent", "LocateProtocol"}));
}

TEST_F(Arrival, InstancesInstalledWhileItRunsAndLaterAreEachHandledOnce) {
  sim::PciIoDevice &First = AddDevice({0, 1, 0, 0});
  sim::PciIoDevice &During = AddDevice({0, 2, 0, 0});
  sim::PciIoDevice &Later = AddIgd();
  Install(First);
  // The firmware installs another instance while the handler reads the first device.
  M.Calls.AfterNth("PciIo.Pci.Read", 1, [&](const sim::CallLog::Call &) { Install(During); });
  Start(0x1000, 1 << 20);
  EXPECT_EQ(WritesTo(First, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_EQ(WritesTo(During, IGD_ASLS_OFFSET).size(), 1u);

  // This installation signals the handler again. The counts for First and During must stay at 1,
  // since a second run must not treat earlier instances as new.
  Install(Later);
  EXPECT_EQ(WritesTo(First, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_EQ(WritesTo(During, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_EQ(WritesTo(Later, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_EQ(WritesTo(Later, IGD_BDSM_OFFSET).size(), 1u);
}

// A reinstalled interface counts as a new instance, so the handler allocates and writes again. The
// first copies stay allocated with their contents intact.
TEST_F(Arrival, ReinstalledIgdGetsFurtherCopiesAndKeepsTheEarlierOnes) {
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  Start(0x1000, 1 << 20);
  ASSERT_EQ(M.Firmware.Protocols.Uninstall(Igd.Handle, gEfiPciIoProtocolGuid, &Igd.Protocol),
            EFI_SUCCESS);
  Install(Igd);
  // The device's write log spans both installations: index 0 belongs to the first run and index 1
  // to the second.
  const std::vector<UINT32> Asls = WritesTo(Igd, IGD_ASLS_OFFSET);
  const std::vector<UINT32> Bdsm = WritesTo(Igd, IGD_BDSM_OFFSET);
  ASSERT_EQ(Asls.size(), 2u);
  ASSERT_EQ(Bdsm.size(), 2u);
  EXPECT_NE(Asls[0], Asls[1]);
  EXPECT_NE(Bdsm[0], Bdsm[1]);
  ExpectOpRegionCopyAt(Asls[0], 0x1000);
  ExpectOpRegionCopyAt(Asls[1], 0x1000);
  EXPECT_EQ(M.Memory.TypeAt(Bdsm[0]), EfiReservedMemoryType);
  EXPECT_EQ(M.Memory.TypeAt(Bdsm[1]), EfiReservedMemoryType);
}

TEST_F(Arrival, StolenMemoryTooLargeForTheMemoryBelow4GiBIsSkipped) {
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  // One byte more than the whole simulated memory can never be allocated. The OpRegion is placed
  // before that request, so its write must stand.
  Start(0x1000, PhysicalMemory::kSize + 1);
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_TRUE(WritesTo(Igd, IGD_BDSM_OFFSET).empty());
  EXPECT_TRUE(AllocationsOf(EfiReservedMemoryType).empty());
}

struct FailureCase {
  const char *Name;
  const char *Service; // a boot service, or "PciIo.<member>" of the first device
  unsigned Nth;
  bool Asls, Bdsm; // written to the first device
  std::vector<std::string> Steps;
  bool SecondHandled;
};

void PrintTo(const FailureCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class ArrivalFailure : public Arrival, public ::testing::WithParamInterface<FailureCase> {};

// The first device is the IGD, the second an Intel VGA device on bus 1, which shows whether
// the loop went on.
TEST_P(ArrivalFailure, SkipsOnlyTheStepThatFailed) {
  // Installation order matters: the handler meets the IGD first, so a low Nth lands on the IGD's
  // calls and not on those of Second.
  const FailureCase &Case = GetParam();
  sim::PciIoDevice &Igd = AddIgd();
  sim::PciIoDevice &Second = AddDevice({0, 1, 0, 0});
  Install(Igd);
  Install(Second);
  const std::string Service = Case.Service;
  // A PciIo member is made to fail on the IGD alone, with the six characters of the prefix cut
  // off: "PciIo.Pci.Read" becomes "Pci.Read". A boot service fails in the shared call log, where
  // calls made for both devices count.
  if (Service.starts_with("PciIo.")) {
    Igd.FailMember(Service.substr(6), Case.Nth, kOddError);
  } else {
    M.Calls.FailNth(Service, Case.Nth, kOddError);
  }
  Start(0x1000, 1 << 20);
  // This counts the writes that reached the device. A write made to fail is absent here, though
  // Steps still lists the attempt.
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), Case.Asls ? 1u : 0u);
  const std::vector<UINT32> Bdsm = WritesTo(Igd, IGD_BDSM_OFFSET);
  if (Case.Bdsm) {
    ASSERT_EQ(Bdsm.size(), 1u);
    EXPECT_EQ(M.Memory.TypeAt(Bdsm[0]), EfiReservedMemoryType);
  }
  EXPECT_EQ(Steps(), Case.Steps);
  EXPECT_EQ(WritesTo(Second, IGD_ASLS_OFFSET).size(), Case.SecondHandled ? 1u : 0u);
  // Memory whose register write failed went back: what is left is pointed at.
  for (const auto &Range : M.Memory.Allocations()) {
    // A range passes if any ASLS or BDSM value written to either device lies from its start up to,
    // but not including, its end. A block whose register write failed has no such value, so it
    // must have been freed.
    bool PointedAt = false;
    for (const auto *Device : {&Igd, &Second}) {
      for (UINT32 Offset : {IGD_ASLS_OFFSET, IGD_BDSM_OFFSET}) {
        for (const auto &Write : Device->Config->Writes()) {
          PointedAt = PointedAt || (Write.Offset == Offset && Write.Value >= Range.Start &&
                                    Write.Value < Range.End());
        }
      }
    }
    EXPECT_TRUE(PointedAt) << "memory at " << Range.Start << " is held but not pointed at";
  }
}

// Where the second device is handled, its "allocate NVS" and "write ASLS" end the list; it gets no
// stolen memory because it is on bus 1. In StolenMemoryAllocationGoesOn, AllocatePages call 1 is
// the IGD's NVS copy and call 2 its reserved block, so only BDSM is missing. When LocateProtocol
// fails, no device is handled, yet the entry still succeeds.
const FailureCase kFailureCases[] = {
    {"LocateProtocolEndsTheRun", "LocateProtocol", 1, false, false, {}, false},
    {"VendorIdReadSkipsTheDevice",
     "PciIo.Pci.Read",
     1,
     false,
     false,
     {"allocate NVS", "write ASLS"},
     true},
    {"ClassReadSkipsTheDevice",
     "PciIo.Pci.Read",
     2,
     false,
     false,
     {"allocate NVS", "write ASLS"},
     true},
    {"GetLocationSkipsTheDevice",
     "PciIo.GetLocation",
     1,
     false,
     false,
     {"allocate NVS", "write ASLS"},
     true},
    {"OpRegionAllocationStillPlacesStolenMemory",
     "AllocatePages",
     1,
     false,
     true,
     {"allocate NVS", "allocate reserved", "write BDSM", "allocate NVS", "write ASLS"},
     true},
    {"AslsWriteFreesTheCopyAndStillPlacesStolenMemory",
     "PciIo.Pci.Write",
     1,
     false,
     true,
     {"allocate NVS", "write ASLS", "free", "allocate reserved", "write BDSM", "allocate NVS",
      "write ASLS"},
     true},
    {"StolenMemoryAllocationGoesOn",
     "AllocatePages",
     2,
     true,
     false,
     {"allocate NVS", "write ASLS", "allocate reserved", "allocate NVS", "write ASLS"},
     true},
    {"BdsmWriteFreesTheStolenMemory",
     "PciIo.Pci.Write",
     2,
     true,
     false,
     {"allocate NVS", "write ASLS", "allocate reserved", "write BDSM", "free", "allocate NVS",
      "write ASLS"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArrivalFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace quorvel_test
