#pragma once

#include "camera/usb/PendingTransfer.h"
#include "camera/usb/TransferEvent.h"

#include <memory>

namespace lumetra::usb {

// The per-slot record handed to an asynchronous transfer: it carries the slot's own auto-reset
// completion event. The event is shared with the kit, so a record may be destroyed while a
// transfer that uses it is still queued without the kit signalling freed memory.
struct Overlapped {
    std::shared_ptr<TransferEvent> event = std::make_shared<TransferEvent>();
    // The transfer last begun with this record; lets a wait see a completion whose signal an
    // earlier wait already took.
    std::weak_ptr<PendingTransfer> current;
    // The record's last transfer, kept for the next one: once nobody else holds it (finished by
    // the caller, let go by the back end) it is armed again instead of allocating a new one, so
    // a slot that is queued thousands of times a frame allocates nothing.
    std::shared_ptr<PendingTransfer> spare;
};

} // namespace lumetra::usb
