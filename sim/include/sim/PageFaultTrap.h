// SPDX-License-Identifier: BSD-2-Clause
// Page faults of the simulated machine. Pages of the physical memory window that are not
// allocated have no access; a driver that touches one during Machine::Run takes a page fault
// here, and the machine halts, as firmware that guards free pages takes the exception and stops.
// The trap keeps the address and whether the access wrote, so that a harness can tell a read
// the input asked for (an OpRegion that names memory nobody placed) from one the driver made up.
// The guard above the window is the machine's too: a read past the top of RAM faults there.
// A fault anywhere else is left to the handler installed before the trap (the sanitizers'
// report); one in the machine's range outside Run aborts, as the machine cannot halt there.
#pragma once

#include "Uefi/Types.h"

#include <signal.h>

namespace sim {

class PageFaultTrap {
public:
  // Installs the trap for its lifetime; only one may exist at a time.
  PageFaultTrap();
  ~PageFaultTrap();
  PageFaultTrap(const PageFaultTrap &) = delete;
  PageFaultTrap &operator=(const PageFaultTrap &) = delete;

  // The last fault since Clear: the first byte it touched in a page without access, and
  // whether the access was a write.
  bool Faulted() const;
  EFI_PHYSICAL_ADDRESS Address() const;
  bool Wrote() const;
  void Clear();

private:
  struct sigaction Previous_ = {};
};

} // namespace sim
