#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

struct libusb_context;

namespace lumetra::usb {

// One libusb context and the thread that runs its events (transfer completions, hot-plug).
// Shared by the back end and every open handle, so the thread runs until the last one is gone.
class LibusbContext {
public:
    static std::shared_ptr<LibusbContext> create(std::string& error);
    ~LibusbContext();

    libusb_context* get() const { return m_context; }

    explicit LibusbContext(libusb_context* context);

private:
    void run(std::stop_token stop);

    libusb_context* m_context;
    std::jthread m_thread;
};

} // namespace lumetra::usb
