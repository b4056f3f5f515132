// SPDX-License-Identifier: BSD-2-Clause
// Handles, the protocol interfaces installed on them, and protocol notifications. A
// registration made by RegisterProtocolNotify yields, through LocateProtocol with its key, every
// instance of its protocol already installed and then each instance installed later, each once,
// and EFI_NOT_FOUND when none is left: this is how the platform firmware behaves. Installing an
// instance signals every event registered for its protocol.
#pragma once

#include "sim/EventQueue.h"

#include <deque>
#include <vector>

namespace sim {

class ProtocolDatabase {
public:
  explicit ProtocolDatabase(EventQueue &Events) : Events_(Events) {}

  EFI_HANDLE NewHandle();
  bool IsHandle(EFI_HANDLE Handle) const;

  // InstallProtocolInterface: a new handle when *Handle is null.
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID **Interface) const;
  EFI_STATUS Locate(const EFI_GUID &Guid, VOID *Registration, VOID **Interface);
  EFI_STATUS RegisterNotify(const EFI_GUID &Guid, EFI_EVENT Event, VOID **Registration);
  // CloseEvent takes the event's registrations with it.
  void DropRegistrationsOf(EFI_EVENT Event);

  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;
  size_t LiveRegistrationCount() const;

private:
  struct HandleRecord {
    UINTN Number;
  };
  struct Entry {
    EFI_HANDLE Handle;
    EFI_GUID Guid;
    VOID *Interface;
    UINT64 Sequence;
  };
  struct Registration {
    EFI_GUID Guid;
    EFI_EVENT Event;
    UINT64 Position; // sequence number of the last instance handed out
    bool Live;
  };

  Registration *FindRegistration(VOID *Key);

  EventQueue &Events_;
  std::deque<HandleRecord> Handles_;
  std::vector<Entry> Entries_; // in order of installation
  std::deque<Registration> Registrations_;
  UINT64 NextSequence_ = 1;
};

} // namespace sim
