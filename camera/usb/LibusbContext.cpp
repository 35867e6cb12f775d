/*
 * Starts libusb and pumps its events on a dedicated thread, which is where transfer callbacks run,
 * until destruction stops that thread and only then closes the context.
 */
#include "camera/usb/LibusbContext.h"
#include "platform/ThreadName.h"

#include <libusb.h>

namespace lumetra::usb {

std::shared_ptr<LibusbContext> LibusbContext::create(std::string& error) {
    libusb_context* context = nullptr;
    const int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS) {
        error = std::string("libusb cannot start: ") + libusb_error_name(result);
        return nullptr;
    }
    return std::make_shared<LibusbContext>(context);
}

LibusbContext::LibusbContext(libusb_context* context) : m_context(context) {
    m_thread = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("usb-events");
        run(stop);
    });
}

LibusbContext::~LibusbContext() {
    m_thread.request_stop();
    // Wakes an event wait already in progress, so the join need not sit out the rest of its 100 ms
    // timeout.
    libusb_interrupt_event_handler(m_context);
    m_thread.join();
    libusb_exit(m_context);
}

void LibusbContext::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
    }
}

} // namespace lumetra::usb
