// SPDX-License-Identifier: BSD-2-Clause
// UEFI events and task priority levels. A signalled EVT_NOTIFY_SIGNAL event whose notification
// TPL lies above the current one runs at once, before SignalEvent returns, at its own TPL; one
// signalled while the TPL is that high already waits until the TPL drops below it, as in real
// firmware, so a notification never runs nested inside itself.
#pragma once

#include "Uefi/Uefi.h"

#include <cstddef>
#include <deque>

namespace sim {

class EventQueue {
public:
  EFI_STATUS Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                    EFI_EVENT *Event);
  EFI_STATUS Signal(EFI_EVENT Event);
  EFI_STATUS Close(EFI_EVENT Event);

  EFI_TPL Raise(EFI_TPL NewTpl);
  void Restore(EFI_TPL OldTpl);
  EFI_TPL CurrentTpl() const { return Tpl_; }

  bool IsOpen(EFI_EVENT Event) const;
  size_t OpenCount() const;
  // How often the event's notification has run.
  unsigned NotifyCount(EFI_EVENT Event) const;

private:
  struct Record {
    UINT32 Type = 0;
    EFI_TPL NotifyTpl = 0;
    EFI_EVENT_NOTIFY Notify = nullptr;
    VOID *Context = nullptr;
    bool Open = true;
    bool Pending = false;
    unsigned Runs = 0;
  };

  Record *Find(EFI_EVENT Event);
  const Record *Find(EFI_EVENT Event) const;
  void Dispatch();

  std::deque<Record> Records_; // a handle is the address of its record, which a deque keeps
  EFI_TPL Tpl_ = TPL_APPLICATION;
};

} // namespace sim
