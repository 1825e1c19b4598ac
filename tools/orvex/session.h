// The host's side of one upload session on a serial device: start-upload when it begins,
// the stream fed to the parser chunk by chunk, stop-upload when it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "file_io.h"
#include "link.h"
#include "serial.h"

namespace orvex {

class Simulator;

// After a stop-upload, the line counts as quiet after this long without a byte (a frame on its
// way and a USB adapter's latency take less), and a wait for that ends after the longest time in
// any case.
constexpr auto kQuietLine = std::chrono::milliseconds(50);
constexpr auto kLongestDiscard = std::chrono::milliseconds(500);

// A command frame is tiny; a line that takes longer than this to accept it is stuck.
constexpr auto kCommandWriteTimeout = std::chrono::seconds(1);

// Writes the stop-upload frame to `fd`; false (errno set) when it could not be written in time.
bool send_stop_upload(int fd);

// The clean start of every session on `fd`: the stop-upload frame sent, what is still on its way
// read and dropped until the line is quiet, and what the port holds discarded. `beside`, when
// given, is a simulator on the line's other side that the same thread serves: it has its turns
// during the wait. Returns how many bytes were read and dropped. Throws Failure, naming `device`,
// when the stop-upload cannot be sent or the simulator's line is gone.
std::size_t quiet_the_line(int fd, const std::string& device, Simulator* beside = nullptr);

// How the host asks the transmitter to upload.
struct LinkOptions {
    unsigned baud = 115200;
    unsigned type = 2;
    unsigned ms = 20;
};

class LinkSession {
public:
    enum class Event { kUpdate, kIdle, kGone };

    // Opens `device` (raw, 8N1), starts a clean session (stop-upload, what is still coming and
    // what the port holds dropped, then start-upload) and optionally records the raw bytes read
    // after that to `record_path`. Only upload frames of the type asked for make updates.
    LinkSession(const std::string& device, const LinkOptions& link, const std::string& record_path);
    // Sends the stop-upload frame if stop() was not called.
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;
    LinkSession(LinkSession&&) = delete;
    LinkSession& operator=(LinkSession&&) = delete;

    // Reads what is there (one chunk of at most 255 bytes) without waiting.
    Event read_once();
    // Reads chunk after chunk until the device holds nothing more: kUpdate when the records
    // changed, so that they are the newest that the transmitter sent.
    Event drain();
    // Waits for data until `deadline` or a stop signal, then reads one chunk.
    Event pump(Clock::time_point deadline);
    // Sends the stop-upload frame, once; false when it could not be written.
    bool stop();
    // stop(), and what became of it for a closing message: "stop-upload sent" or "stop-upload
    // could not be sent".
    std::string stop_and_tell() {
        return stop() ? "stop-upload sent" : "stop-upload could not be sent";
    }
    // Ends the recording after its first `bytes` bytes, so that it holds what the run showed.
    void end_record_at(std::uint64_t bytes) {
        if (record_) {
            record_->cut(bytes);
        }
    }

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const StreamDecoder& decoder() const { return decoder_; }
    // Why the device is gone, after kGone.
    [[nodiscard]] const std::string& gone_reason() const { return gone_reason_; }
    // What is wrong with a link on which bytes came but not one upload frame (most often a
    // wrong baud rate); empty while there is no sign of that.
    [[nodiscard]] std::string link_problem() const;

private:
    Event gone(int error);
    void start_clean(const LinkOptions& link);
    // Records and decodes a chunk read; says once, after a while, that bytes come but no frame.
    bool take(const std::uint8_t* chunk, std::size_t size);

    std::string device_;
    unsigned baud_;
    SerialPort fd_;
    std::unique_ptr<CaptureWriter> record_;
    StreamDecoder decoder_;
    bool stopped_ = false;
    std::string gone_reason_;
    Clock::time_point first_byte_at_{};
    bool told_ = false;  // the link problem was said
};

}  // namespace orvex
