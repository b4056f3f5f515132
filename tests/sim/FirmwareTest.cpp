// SPDX-License-Identifier: BSD-2-Clause
// Boot services of the simulated firmware: notification timing, the registration semantics
// of the platform firmware, failure injection and halts.
#include "sim/Machine.h"

#include "Processor.h"

#include <gtest/gtest.h>

namespace {

// What DrainRegistration locates, in the order it locates it, and the registration key it locates
// by. RegisterProtocolNotify fills in the key.
struct Recorder {
  std::vector<VOID *> Seen;
  VOID *Registration = nullptr;
};

// The notification functions get a null context, so they reach the running test through these two
// pointers. Active must point to a live Recorder whenever DrainRegistration can run; the fixture
// sets it in SetUp and clears it in TearDown.
Recorder *Active = nullptr;
sim::PciIoDevice *ToInstall = nullptr;

// Installing the interface signals the events registered for its protocol while this function is
// still running. The level must still be TPL_CALLBACK afterwards, or the drain could have run
// nested inside this notification.
VOID EFIAPI InstallFromNotification(EFI_EVENT, VOID *) {
  sim::Machine::Current().InstallPciIo(*ToInstall);
  EXPECT_EQ(sim::Machine::Current().Firmware.Events.CurrentTpl(), TPL_CALLBACK);
}

VOID EFIAPI DrainRegistration(EFI_EVENT, VOID *) {
  VOID *Interface = nullptr;
  // With a registration key, each successful LocateProtocol moves on to the next instance that key
  // has not yielded yet, so the loop ends once none is left. One run can therefore collect several
  // installs.
  while (!EfiError(sim::Machine::Current().Firmware.BootServices.LocateProtocol(
      &gEfiPciIoProtocolGuid, Active->Registration, &Interface))) {
    Active->Seen.push_back(Interface);
  }
}

class Firmware : public ::testing::Test {
protected:
  void SetUp() override { Active = &Record; }
  void TearDown() override { Active = nullptr; }

  // Creates the device without installing its protocol, so a test decides when InstallPciIo makes
  // it visible to LocateProtocol.
  sim::PciIoDevice &AddDevice(UINTN Bus) {
    return M.AddPciIo({0, Bus, 0, 0}, sim::PciConfigSpace::Make(0x8086, 0x1234, 3, 0, 0));
  }

  // Creates the event first, because the registration needs it, and stores the key in Record,
  // where DrainRegistration reads it through Active. Instances installed before this call do not
  // signal the event.
  EFI_EVENT Arm() {
    EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DrainRegistration, nullptr, &Event),
              EFI_SUCCESS);
    EXPECT_EQ(Bs.RegisterProtocolNotify(&gEfiPciIoProtocolGuid, Event, &Record.Registration),
              EFI_SUCCESS);
    return Event;
  }

  sim::Machine M;
  Recorder Record;
};

TEST_F(Firmware, NewRegistrationYieldsExistingThenLaterInstancesOnce) {
  sim::PciIoDevice &First = AddDevice(0);
  ASSERT_EQ(M.InstallPciIo(First), EFI_SUCCESS);
  EFI_EVENT Event = Arm();
  EXPECT_TRUE(Record.Seen.empty()) << "registering signals nothing by itself";

  // First was installed before the registration existed, so only this signal by hand makes the
  // drain run and find it.
  ASSERT_EQ(M.Firmware.BootServices.SignalEvent(Event), EFI_SUCCESS);
  ASSERT_EQ(Record.Seen, std::vector<VOID *>{&First.Protocol});

  sim::PciIoDevice &Second = AddDevice(1);
  ASSERT_EQ(M.InstallPciIo(Second), EFI_SUCCESS);
  EXPECT_EQ(Record.Seen, (std::vector<VOID *>{&First.Protocol, &Second.Protocol}));
  // One run came from the signal by hand and one from installing Second. The second run added
  // Second alone, since the key had already moved past First.
  EXPECT_EQ(M.Firmware.Events.NotifyCount(Event), 2u);
}

TEST_F(Firmware, InstallDuringNotificationRunsItAgainAfterwards) {
  sim::PciIoDevice &First = AddDevice(0);
  sim::PciIoDevice &Late = AddDevice(1);
  ASSERT_EQ(M.InstallPciIo(First), EFI_SUCCESS);
  EFI_EVENT Event = Arm();
  // Another notification installs a further instance while it runs at TPL_CALLBACK: the
  // registered event is signalled but waits until the running notification has returned.
  ToInstall = &Late;
  EFI_EVENT Installer = nullptr;
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  ASSERT_EQ(
      Bs.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InstallFromNotification, nullptr, &Installer),
      EFI_SUCCESS);
  // The whole chain finishes inside this call: the installer runs, Late's install signals Event,
  // the installer returns, and only then does Event's drain run.
  ASSERT_EQ(Bs.SignalEvent(Installer), EFI_SUCCESS);
  EXPECT_EQ(Record.Seen, (std::vector<VOID *>{&First.Protocol, &Late.Protocol}));
  // A single run finds both instances: First was still waiting behind the key because nothing had
  // signalled Event since Arm.
  EXPECT_EQ(M.Firmware.Events.NotifyCount(Event), 1u);
  EXPECT_EQ(M.Firmware.Events.CurrentTpl(), TPL_APPLICATION);
}

TEST_F(Firmware, ClosedEventLosesItsRegistration) {
  EFI_EVENT Event = Arm();
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  ASSERT_EQ(Bs.CloseEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(Bs.CloseEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(M.Firmware.Events.OpenCount(), 0u);
  EXPECT_EQ(M.Firmware.Protocols.LiveRegistrationCount(), 0u);
  // Closing the event also dropped its registration, so this install has nothing to signal and the
  // drain never runs.
  ASSERT_EQ(M.InstallPciIo(AddDevice(0)), EFI_SUCCESS);
  EXPECT_TRUE(Record.Seen.empty());
}

TEST_F(Firmware, InjectedFailureReplacesTheNthCallOnly) {
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  // Calls are counted from one: the first allocation below goes through and the second gets the
  // injected status.
  M.Calls.FailNth("AllocatePages", 2, EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  EXPECT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Address), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Untouched = 0xFFFFFFFF;
  EXPECT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Untouched), EFI_NOT_FOUND);
  // An injected failure skips the service's work: the in-out address keeps its value, and the
  // memory map holds just the first allocation.
  EXPECT_EQ(Untouched, 0xFFFFFFFFu);
  EXPECT_EQ(M.Memory.Allocations().size(), 1u);
  std::vector<sim::CallLog::Call> Calls = M.Calls.Of("AllocatePages");
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Outputs, std::vector<UINT64>{Address});
  EXPECT_TRUE(Calls[1].Injected);
}

TEST_F(Firmware, ActionAfterTheNthCallSeesItsResultBeforeTheCallerDoesAndRunsOnce) {
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  std::vector<sim::CallLog::Call> Seen;
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  // Address is captured by reference. When the action runs, after the second call, the first call
  // has already filled it in, so the byte below lands in the first allocation.
  M.Calls.AfterNth("AllocatePages", 2, [&](const sim::CallLog::Call &Done) {
    Seen.push_back(Done);
    // Calls made by the action are logged in their turn and run no action themselves.
    EFI_PHYSICAL_ADDRESS Own = 0xFFFFFFFF;
    EXPECT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Own), EFI_SUCCESS);
    M.Memory.Write(Address, std::vector<UINT8>{0x5A});
  });
  ASSERT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Address), EFI_SUCCESS);
  EXPECT_TRUE(Seen.empty());
  EFI_PHYSICAL_ADDRESS Second = 0xFFFFFFFF;
  ASSERT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 2, &Second), EFI_SUCCESS);
  ASSERT_EQ(Seen.size(), 1u);
  // The page count tells the calls apart: only the second asks for 2 pages, while the others, the
  // action's own included, ask for 1.
  EXPECT_EQ(Seen[0].Arguments[2], 2u);
  EXPECT_EQ(Seen[0].Outputs, std::vector<UINT64>{Second});
  EXPECT_EQ(M.Memory.Read(Address, 1), std::vector<UINT8>{0x5A}) << "written before it returned";
  EFI_PHYSICAL_ADDRESS Fourth = 0xFFFFFFFF;
  ASSERT_EQ(Bs.AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Fourth), EFI_SUCCESS);
  EXPECT_EQ(Seen.size(), 1u);
  // Two calls from the test, one from inside the action and the last one make four.
  EXPECT_EQ(M.Calls.CountOf("AllocatePages"), 4u);
}

TEST_F(Firmware, InstallMultipleTakesPairsUpToTheNullPointer) {
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  // Only the address matters here: the protocol database hands back the pointer, and the test
  // compares it.
  static int Interface;
  EFI_HANDLE Handle = M.Firmware.NewImageHandle();
  ASSERT_EQ(
      Bs.InstallMultipleProtocolInterfaces(&Handle, &gEfiPciIoProtocolGuid, &Interface, nullptr),
      EFI_SUCCESS);
  VOID *Found = nullptr;
  ASSERT_EQ(Bs.LocateProtocol(&gEfiPciIoProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &Interface);
  // A handle carries a given protocol at most once, so repeating the same pair on the same handle
  // is refused.
  EXPECT_EQ(
      Bs.InstallMultipleProtocolInterfaces(&Handle, &gEfiPciIoProtocolGuid, &Interface, nullptr),
      EFI_INVALID_PARAMETER);
}

TEST_F(Firmware, SpinLoopHaltsTheMachine) {
  // Run returns true when its body comes back by itself. This body never does, so the machine has
  // to recognise the endless pausing as a halt and leave the loop for it.
  bool Returned = M.Run([] {
    for (;;) {
      CpuPause();
    }
  });
  EXPECT_FALSE(Returned);
  EXPECT_TRUE(M.Halted());
  // A single pause is no halt, and a machine that has halted can still run another body.
  EXPECT_TRUE(M.Run([] { CpuPause(); }));
}

TEST_F(Firmware, UnimplementedMsrFaults) {
  // On a plain machine the read faults and cuts the body short, so Run returns false. Once the
  // processor is a SEV guest, the same read completes and yields 1.
  EXPECT_FALSE(M.Run([] { CpuReadMsr(0xC0010131); }));
  ASSERT_EQ(M.Faults().size(), 1u);
  M.Cpu.MakeSevGuest();
  UINT64 Status = 0;
  EXPECT_TRUE(M.Run([&] { Status = CpuReadMsr(0xC0010131); }));
  EXPECT_EQ(Status, 1u);
}

} // namespace
