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
};

} // namespace lumetra::usb
