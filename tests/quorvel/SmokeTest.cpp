/*
 * Calls the driver's entry point on a freshly built simulated machine and expects EFI_UNSUPPORTED.
 */
#include "sim/Machine.h"

#include <gtest/gtest.h>

extern "C" EFI_STATUS EFIAPI QuorvelEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable);

TEST(Smoke, EntryRuns) {
  sim::Machine M;
  EXPECT_EQ(QuorvelEntryPoint(M.Firmware.NewImageHandle(), &M.Firmware.SystemTable),
            EFI_UNSUPPORTED);
}
