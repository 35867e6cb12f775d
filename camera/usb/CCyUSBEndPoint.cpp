#include "camera/usb/CCyUSBEndPoint.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace lumetra::usb {

namespace {

// Large enough for a whole frame in one request, small enough that a garbled length from a caller
// cannot ask for an absurd allocation.
constexpr int kMaxTransferLength = 64 * 1024 * 1024;

std::size_t roundUpToPackets(std::size_t length, std::size_t packet) {
    if (packet == 0) {
        return length;
    }
    const std::size_t packets = std::max<std::size_t>(1, (length + packet - 1) / packet);
    return packets * packet;
}

// Whether the weak and the strong reference name one transfer, without touching its counts.
template <typename Strong>
bool sameTransfer(const std::weak_ptr<PendingTransfer>& weak, const Strong& strong) {
    return !weak.owner_before(strong) && !strong.owner_before(weak) && !weak.expired();
}

// The transfer last begun with the record, while it is still the record's kept one (which keeps
// it alive, so it is read without a count of its own).
const PendingTransfer* currentOf(const Overlapped& overlapped) {
    return overlapped.spare && sameTransfer(overlapped.current, overlapped.spare)
               ? overlapped.spare.get()
               : nullptr;
}

} // namespace

CCyUSBEndPoint::CCyUSBEndPoint(std::shared_ptr<DeviceConnection> connection,
                               EndpointDescriptor descriptor)
    : m_connection(std::move(connection)), m_descriptor(descriptor) {}

CCyUSBEndPoint::~CCyUSBEndPoint() = default;

TransferContext CCyUSBEndPoint::beginTransfer(std::uint8_t* buffer, int length,
                                              Overlapped& overlapped) {
    if (length < 0 || length > kMaxTransferLength || (length > 0 && buffer == nullptr) ||
        !overlapped.event) {
        setLastError(error::kInvalidParameter);
        return nullptr;
    }
    const auto requested = static_cast<std::size_t>(length);
    const std::size_t bufferLength =
        isIn() ? roundUpToPackets(requested, wirePacketSize()) : requested;
    TransferContext transfer;
    // One reference means the caller finished it and the back end let go: nobody else can reach
    // it any more.
    if (overlapped.spare && overlapped.spare.use_count() == 1 &&
        overlapped.spare->rearm(m_descriptor.address, bufferLength, requested, overlapped.event)) {
        transfer = overlapped.spare;
    } else {
        transfer = std::make_shared<PendingTransfer>(m_descriptor.address, bufferLength, requested,
                                                     overlapped.event);
        overlapped.spare = transfer;
    }
    if (!isIn() && requested > 0) {
        std::memcpy(transfer->data(), buffer, requested);
    }
    overlapped.event->reset();
    overlapped.current = transfer;
    const int result = m_connection->submit(transfer);
    if (result != error::kNone) {
        overlapped.current.reset();
        setLastError(result);
        return nullptr;
    }
    setLastError(transfer->isComplete() ? error::kNone : error::kIoPending);
    return transfer;
}

bool CCyUSBEndPoint::waitForTransfer(Overlapped& overlapped, std::uint32_t timeoutMs) {
    if (!overlapped.event) {
        setLastError(error::kInvalidParameter);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const PendingTransfer* current = currentOf(overlapped);
        if (current && current->isComplete()) {
            overlapped.event->reset();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!overlapped.event->wait(std::max(left, std::chrono::milliseconds(0)))) {
            break;
        }
        if (current == nullptr) {
            // No transfer of the record to ask: the signal is all there is.
            return true;
        }
        // A transfer shows as complete before its completion signals the slot: a wait that saw
        // the record's last transfer complete may have taken the slot on to this one before
        // that signal came. Such a late signal is no completion of this transfer.
    }
    setLastError(error::kIoPending);
    return false;
}

bool CCyUSBEndPoint::finishTransfer(std::uint8_t* buffer, int& length, Overlapped& overlapped,
                                    TransferContext& context) {
    if (!context) {
        length = 0;
        setLastError(error::kInvalidParameter);
        return false;
    }
    int code = error::kNone;
    std::size_t moved = 0;
    if (!context->outcome(code, moved)) {
        length = 0;
        setLastError(error::kIoPending);
        return false;
    }
    if (context->isIn()) {
        moved = std::min(moved, context->requestedLength());
        if (length >= 0) {
            moved = std::min(moved, static_cast<std::size_t>(length));
        }
        if (moved > 0 && buffer != nullptr) {
            std::memcpy(buffer, context->data(), moved);
        }
    }
    length = static_cast<int>(moved);
    if (sameTransfer(overlapped.current, context)) {
        overlapped.current.reset();
    }
    context.reset();
    setLastError(code);
    return code == error::kNone;
}

bool CCyUSBEndPoint::transfer(std::uint8_t* buffer, int& length) {
    const int requested = length;
    Overlapped overlapped;
    TransferContext context = beginTransfer(buffer, length, overlapped);
    if (!context) {
        length = 0;
        return false;
    }
    const bool timedOut = !waitForTransfer(overlapped, timeout());
    if (timedOut) {
        m_connection->cancel(context);
    }
    const bool ok = finishTransfer(buffer, length, overlapped, context);
    if (!ok && timedOut && lastError() == error::kCancelled) {
        // The cancellation was ours: the caller asked for a time-out, not for an abort.
        setLastError(error::kTimeout);
    }
    if (ok && length != requested) {
        // A short answer to a synchronous request is a failure of that request.
        return false;
    }
    return ok;
}

bool CCyUSBEndPoint::abort() {
    const std::size_t cancelled = m_connection->abort(m_descriptor.address);
    if (!m_connection->isPresent()) {
        setLastError(error::kNoDevice);
        return false;
    }
    setLastError(cancelled > 0 ? error::kIoPending : error::kNone);
    return true;
}

bool CCyUSBEndPoint::reset() {
    m_connection->abort(m_descriptor.address);
    const int result = m_connection->clearHalt(m_descriptor.address);
    setLastError(result);
    return result == error::kNone;
}

} // namespace lumetra::usb
