/*
 * Runs the driver's entry point once on a newly built simulated machine and expects
 * EFI_UNSUPPORTED.
 */
#include "sim/Machine.h"

#include <gtest/gtest.h>

extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable);

TEST(Smoke, EntryRuns) {
  sim::Machine M;
  EXPECT_EQ(VantrelEntryPoint(M.Firmware.NewImageHandle(), &M.Firmware.SystemTable),
            EFI_UNSUPPORTED);
}
