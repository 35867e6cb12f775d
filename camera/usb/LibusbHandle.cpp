/*
 * Drives one claimed device through libusb's asynchronous bulk and interrupt transfers and its
 * blocking control calls, turning both kinds of result into the kit's error codes. A submitted
 * transfer sits in a mutex-guarded list that keeps its buffer alive until the event thread's
 * callback takes it out and completes it. Cancelling only asks libusb to stop; the same callback
 * still delivers the ending, so the cancelling paths wait for it. Once the device is marked gone,
 * new requests are refused without reaching libusb.
 */
#include "camera/usb/LibusbHandle.h"

#include "camera/usb/LibusbContext.h"

#include <algorithm>
#include <libusb.h>

namespace lumetra::usb {

namespace {

// Long enough for any cancellation the host controller has to finish.
constexpr auto kCancelWait = std::chrono::seconds(5);

EndpointKind kindOf(std::uint8_t address, const std::vector<EndpointDescriptor>& endpoints) {
    for (const auto& endpoint : endpoints) {
        if (endpoint.address == address) {
            return endpoint.kind;
        }
    }
    // An address the device does not list comes back as Control, which submit refuses with
    // kInvalidParameter.
    return EndpointKind::Control;
}

void LIBUSB_CALL transferDone(libusb_transfer* transfer) {
    static_cast<LibusbHandle*>(transfer->user_data)->onCompleted(transfer);
}

int statusToError(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return error::kNone;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return error::kTimeout;
    case LIBUSB_TRANSFER_CANCELLED:
        return error::kCancelled;
    case LIBUSB_TRANSFER_STALL:
        return error::kStall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return error::kNoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return error::kOverflow;
    case LIBUSB_TRANSFER_ERROR:
        break;
    }
    return error::kGeneralFailure;
}

} // namespace

LibusbHandle::LibusbHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle,
                           DeviceInfo info, std::vector<EndpointDescriptor> endpoints)
    : m_context(std::move(context)), m_handle(handle), m_info(std::move(info)),
      m_endpoints(std::move(endpoints)) {}

LibusbHandle::~LibusbHandle() {
    // Queued transfers carry this handle as their user data, so they are cancelled and waited for
    // before the device is closed. m_context is released only after this body, which keeps the
    // event thread running to deliver those completions.
    for (const auto& pending : cancelWhere(true, 0, nullptr)) {
        pending->waitCompleteFor(kCancelWait);
    }
    libusb_release_interface(m_handle, 0);
    libusb_close(m_handle);
}

int LibusbHandle::translate(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return error::kNone;
    case LIBUSB_ERROR_TIMEOUT:
        return error::kTimeout;
    case LIBUSB_ERROR_PIPE:
        return error::kStall;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return error::kNoDevice;
    case LIBUSB_ERROR_OVERFLOW:
        return error::kOverflow;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_ACCESS:
        return error::kBusy;
    case LIBUSB_ERROR_INVALID_PARAM:
        return error::kInvalidParameter;
    default:
        return error::kGeneralFailure;
    }
}

int LibusbHandle::submit(const TransferContext& pending) {
    if (!isPresent()) {
        return error::kNoDevice;
    }
    const EndpointKind kind = kindOf(pending->endpointAddress(), m_endpoints);
    if (kind != EndpointKind::Bulk && kind != EndpointKind::Interrupt) {
        return error::kInvalidParameter;
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        return error::kGeneralFailure;
    }
    const int length = static_cast<int>(pending->bufferLength());
    if (kind == EndpointKind::Bulk) {
        libusb_fill_bulk_transfer(transfer, m_handle, pending->endpointAddress(), pending->data(),
                                  length, transferDone, this, 0);
    } else {
        libusb_fill_interrupt_transfer(transfer, m_handle, pending->endpointAddress(),
                                       pending->data(), length, transferDone, this, 0);
    }
    // The lock spans submission and listing because the event thread may finish the transfer
    // before the entry is added. onCompleted then blocks until the entry exists; otherwise it
    // would find none and the caller's transfer would never complete.
    std::lock_guard lock(m_mutex);
    const int result = libusb_submit_transfer(transfer);
    if (result != LIBUSB_SUCCESS) {
        // A refused submission gets no callback, so the libusb transfer is freed here. The pending
        // object is not completed; the caller learns of the failure from the return code alone.
        libusb_free_transfer(transfer);
        if (result == LIBUSB_ERROR_NO_DEVICE) {
            markGone();
        }
        return translate(result);
    }
    m_inFlight.push_back({pending, transfer});
    return error::kNone;
}

void LibusbHandle::onCompleted(libusb_transfer* transfer) {
    TransferContext pending;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                               [transfer](const InFlight& f) { return f.transfer == transfer; });
        if (it != m_inFlight.end()) {
            pending = std::move(it->pending);
            m_inFlight.erase(it);
        }
    }
    const int code = statusToError(transfer->status);
    if (code == error::kNoDevice) {
        markGone();
    }
    const auto actual = static_cast<std::size_t>(std::max(0, transfer->actual_length));
    libusb_free_transfer(transfer);
    // Done last and outside the lock: this may end the destructor's wait, after which the handle
    // can be gone.
    if (pending) {
        pending->complete(code, actual);
    }
}

// Returns shared references so that callers can wait after the lock is dropped; onCompleted needs
// the same lock, so waiting inside would hold up the very completions awaited. Holding it here
// also keeps onCompleted from freeing a listed libusb transfer during the cancel call.
std::vector<TransferContext> LibusbHandle::cancelWhere(bool all, std::uint8_t address,
                                                       const PendingTransfer* only) {
    std::vector<TransferContext> cancelled;
    std::lock_guard lock(m_mutex);
    for (const InFlight& flight : m_inFlight) {
        const bool match = only != nullptr ? flight.pending.get() == only
                                           : all || flight.pending->endpointAddress() == address;
        if (match) {
            libusb_cancel_transfer(flight.transfer);
            cancelled.push_back(flight.pending);
        }
    }
    return cancelled;
}

void LibusbHandle::cancel(const TransferContext& transfer) {
    for (const auto& pending : cancelWhere(false, 0, transfer.get())) {
        pending->waitCompleteFor(kCancelWait);
    }
}

// With three transfers in flight on 0x81 and one on 0x02, abort(0x81) cancels three and returns 3.
// The waits run one after another, each with its own five-second limit.
std::size_t LibusbHandle::abort(std::uint8_t endpointAddress) {
    const auto cancelled = cancelWhere(false, endpointAddress, nullptr);
    for (const auto& pending : cancelled) {
        pending->waitCompleteFor(kCancelWait);
    }
    return cancelled.size();
}

int LibusbHandle::clearHalt(std::uint8_t endpointAddress) {
    if (!isPresent()) {
        return error::kNoDevice;
    }
    return translate(libusb_clear_halt(m_handle, endpointAddress));
}

// On entry length is the number of bytes asked for, on return the number moved: a request for 64
// answered with 18 leaves 18, and a failure leaves 0.
int LibusbHandle::control(const ControlSetup& setup, std::uint8_t* data, std::size_t& length,
                          std::chrono::milliseconds timeout) {
    if (!isPresent()) {
        length = 0;
        return error::kNoDevice;
    }
    const int result = libusb_control_transfer(
        m_handle, setup.requestType, setup.request, setup.value, setup.index, data,
        static_cast<std::uint16_t>(length), static_cast<unsigned int>(timeout.count()));
    if (result < 0) {
        length = 0;
        if (result == LIBUSB_ERROR_NO_DEVICE) {
            markGone();
        }
        return translate(result);
    }
    length = static_cast<std::size_t>(result);
    return error::kNone;
}

int LibusbHandle::reset() {
    if (!isPresent()) {
        return error::kNoDevice;
    }
    const int result = libusb_reset_device(m_handle);
    // NOT_FOUND: the device re-enumerates under a new address, which is what a reset is for.
    if (result == LIBUSB_ERROR_NOT_FOUND) {
        // Later calls on this handle now fail with kNoDevice, while the reset itself counts as a
        // success; translate would have turned this result into kNoDevice.
        markGone();
        return error::kNone;
    }
    return translate(result);
}

} // namespace lumetra::usb
