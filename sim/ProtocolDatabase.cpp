// SPDX-License-Identifier: BSD-2-Clause
#include "sim/ProtocolDatabase.h"

#include <algorithm>

namespace sim {

// Keeps the handles, installed interfaces and notify registrations of the simulated firmware.
// Handles and registration keys are addresses of records held here, so those records must stay in
// place while callers hold them. Install stamps each entry with a rising sequence number and
// signals the events of matching registrations; Locate then uses the number to lead a registration
// through the entries one by one.
EFI_HANDLE ProtocolDatabase::NewHandle() {
  Handles_.push_back(HandleRecord{Handles_.size() + 1});
  return &Handles_.back();
}

// Compares addresses without following the pointer, so a stray handle value is harmless to test.
bool ProtocolDatabase::IsHandle(EFI_HANDLE Handle) const {
  return std::any_of(Handles_.begin(), Handles_.end(),
                     [Handle](const HandleRecord &Record) { return &Record == Handle; });
}

EFI_STATUS ProtocolDatabase::Install(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Handle == nullptr) {
    *Handle = NewHandle();
  } else if (!IsHandle(*Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Existing = nullptr;
  // A handle carries at most one interface per GUID, so a second install is refused.
  if (HandleProtocol(*Handle, Guid, &Existing) == EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  // The entry goes in before the events are signalled, so a notify function can already locate it.
  Entries_.push_back(Entry{*Handle, Guid, Interface, NextSequence_++});
  for (Registration &Candidate : Registrations_) {
    if (Candidate.Live && GuidsEqual(Candidate.Guid, Guid)) {
      Events_.Signal(Candidate.Event);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  auto Found = std::find_if(Entries_.begin(), Entries_.end(), [&](const Entry &Candidate) {
    // The interface pointer has to match too; the right GUID with another interface gives
    // EFI_NOT_FOUND.
    return Candidate.Handle == Handle && GuidsEqual(Candidate.Guid, Guid) &&
           Candidate.Interface == Interface;
  });
  if (Found == Entries_.end()) {
    return EFI_NOT_FOUND;
  }
  Entries_.erase(Found);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid,
                                            VOID **Interface) const {
  if (Interface == nullptr || !IsHandle(Handle)) {
    return EFI_INVALID_PARAMETER;
  }
  for (const Entry &Candidate : Entries_) {
    if (Candidate.Handle == Handle && GuidsEqual(Candidate.Guid, Guid)) {
      *Interface = Candidate.Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

ProtocolDatabase::Registration *ProtocolDatabase::FindRegistration(VOID *Key) {
  for (Registration &Candidate : Registrations_) {
    if (&Candidate == Key && Candidate.Live) {
      return &Candidate;
    }
  }
  return nullptr;
}

// Without a key this returns the oldest matching entry. With one it returns the next entry past
// the registration's position: given sequences 3 and 5 and position 3, it yields 5, and the call
// after that yields EFI_NOT_FOUND.
EFI_STATUS ProtocolDatabase::Locate(const EFI_GUID &Guid, VOID *Key, VOID **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Registration *Reader = nullptr;
  if (Key != nullptr) {
    Reader = FindRegistration(Key);
    if (Reader == nullptr) {
      return EFI_NOT_FOUND;
    }
  }
  for (const Entry &Candidate : Entries_) {
    if (!GuidsEqual(Candidate.Guid, Guid)) {
      continue;
    }
    if (Reader != nullptr) {
      if (Candidate.Sequence <= Reader->Position) {
        continue;
      }
      Reader->Position = Candidate.Sequence;
    }
    *Interface = Candidate.Interface;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::RegisterNotify(const EFI_GUID &Guid, EFI_EVENT Event,
                                            VOID **Registration) {
  if (Registration == nullptr || !Events_.IsOpen(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  // The position starts at 0 and not at the newest sequence, so matching entries installed earlier
  // with a higher number are still returned through the key.
  Registrations_.push_back({Guid, Event, 0, true});
  *Registration = &Registrations_.back();
  return EFI_SUCCESS;
}

void ProtocolDatabase::DropRegistrationsOf(EFI_EVENT Event) {
  for (Registration &Candidate : Registrations_) {
    if (Candidate.Event == Event) {
      // The record is only marked dead, because erasing it could move others whose addresses serve
      // as keys.
      Candidate.Live = false;
    }
  }
}

std::vector<EFI_HANDLE> ProtocolDatabase::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Result;
  for (const Entry &Candidate : Entries_) {
    if (GuidsEqual(Candidate.Guid, Guid)) {
      Result.push_back(Candidate.Handle);
    }
  }
  return Result;
}

size_t ProtocolDatabase::LiveRegistrationCount() const {
  return static_cast<size_t>(std::count_if(Registrations_.begin(), Registrations_.end(),
                                           [](const Registration &R) { return R.Live; }));
}

} // namespace sim
