// SPDX-License-Identifier: BSD-2-Clause
#include "sim/EventQueue.h"

namespace sim {

// Models UEFI events and task priority levels. Creation appends a record, signalling marks it
// pending, and the dispatch loop runs its notification once the current level is below the
// record's own. Restoring a level is the other point at which pending notifications run. An event
// handle is the address of its record, so closing clears flags and leaves the record in place.
EFI_STATUS EventQueue::Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                              VOID *Context, EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Notifies = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
  if ((Type & EVT_NOTIFY_SIGNAL) != 0 && (Type & EVT_NOTIFY_WAIT) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The level must lie strictly between the two bounds: 8 and 16 pass, 4 and 31 do not. An event
  // with neither notify bit skips this test and may have a null Notify.
  if (Notifies &&
      (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  Records_.push_back(Record{Type, NotifyTpl, Notify, Context});
  *Event = &Records_.back();
  return EFI_SUCCESS;
}

EventQueue::Record *EventQueue::Find(EFI_EVENT Event) {
  for (Record &Candidate : Records_) {
    // The handle is compared and not dereferenced, so an unknown pointer simply yields null, as
    // does a closed event.
    if (&Candidate == Event && Candidate.Open) {
      return &Candidate;
    }
  }
  return nullptr;
}

const EventQueue::Record *EventQueue::Find(EFI_EVENT Event) const {
  return const_cast<EventQueue *>(this)->Find(Event);
}

EFI_STATUS EventQueue::Signal(EFI_EVENT Event) {
  Record *Target = Find(Event);
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Target->Type & EVT_NOTIFY_SIGNAL) != 0) {
    // Pending is a flag, not a counter: several signals before the dispatch lead to one run.
    Target->Pending = true;
    Dispatch();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EventQueue::Close(EFI_EVENT Event) {
  Record *Target = Find(Event);
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Target->Open = false;
  Target->Pending = false;
  return EFI_SUCCESS;
}

EFI_TPL EventQueue::Raise(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl_;
  if (NewTpl > Tpl_) {
    Tpl_ = NewTpl;
  }
  return Old;
}

void EventQueue::Restore(EFI_TPL OldTpl) {
  Tpl_ = OldTpl;
  Dispatch();
}

// Runs pending notifications above the current TPL, highest TPL first, oldest first within one.
void EventQueue::Dispatch() {
  for (;;) {
    Record *Next = nullptr;
    for (Record &Candidate : Records_) {
      // The strict comparison keeps the earlier record among equal levels, so ties follow creation
      // order and not the order of signalling.
      if (Candidate.Open && Candidate.Pending && Candidate.NotifyTpl > Tpl_ &&
          (Next == nullptr || Candidate.NotifyTpl > Next->NotifyTpl)) {
        Next = &Candidate;
      }
    }
    if (Next == nullptr) {
      return;
    }
    EFI_TPL Saved = Tpl_;
    Tpl_ = Next->NotifyTpl;
    // Cleared before the call so that a notification may signal its own event again. That signal
    // waits while Tpl_ equals its level, and the next pass of the outer loop picks it up.
    Next->Pending = false;
    Next->Runs++;
    Next->Notify(Next, Next->Context);
    Tpl_ = Saved;
  }
}

bool EventQueue::IsOpen(EFI_EVENT Event) const {
  return Find(Event) != nullptr;
}

size_t EventQueue::OpenCount() const {
  size_t Count = 0;
  for (const Record &Candidate : Records_) {
    Count += Candidate.Open ? 1 : 0;
  }
  return Count;
}

unsigned EventQueue::NotifyCount(EFI_EVENT Event) const {
  for (const Record &Candidate : Records_) {
    // Closed events match too, so their run count stays readable.
    if (&Candidate == Event) {
      return Candidate.Runs;
    }
  }
  return 0;
}

} // namespace sim
