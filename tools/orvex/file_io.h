// Reading inputs and writing captures as streams: a block at a time, so that neither the size of a
// file nor a pipe or FIFO that stays open makes the tool hold more than one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial.h"

namespace orvex {

// A file, a device, a pipe or a FIFO read front to back; "-" is standard input.
class InputStream {
public:
    // Throws Failure naming the reason: a missing file, a busy device, a directory, no permission.
    explicit InputStream(const std::string& path);

    // Reads at most `capacity` bytes, waiting until some arrive, `deadline` passes or a stop signal
    // comes. 0 when nothing was read: ended() then tells the end of the input from a wait cut
    // short. Throws Failure when the read fails.
    std::size_t read_some(std::uint8_t* buffer, std::size_t capacity,
                          Clock::time_point deadline = Clock::time_point::max());
    // Reads until `size` bytes are in `buffer`, the input ends or a stop signal comes.
    std::size_t read_full(std::uint8_t* buffer, std::size_t size);

    [[nodiscard]] bool ended() const { return ended_; }
    // A character device keeps the boundaries of what it delivers (a hidraw device gives one
    // report per read); files, pipes and FIFOs do not.
    [[nodiscard]] bool keeps_boundaries() const { return character_device_; }
    // The path, or "standard input" for "-".
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    FileDescriptor owned_;
    int fd_ = -1;
    std::string name_;
    bool regular_ = false;
    bool character_device_ = false;
    bool ended_ = false;
};

// A capture: the raw bytes read from the link, written as they come.
class CaptureWriter {
public:
    // Creates or empties `path`; throws Failure naming the reason.
    explicit CaptureWriter(const std::string& path);
    // Throws Failure naming the reason (a full disk, an I/O error).
    void write(const std::uint8_t* data, std::size_t size);
    // Ends the capture after its first `size` bytes.
    void cut(std::uint64_t size);

private:
    FileDescriptor fd_;
    std::string path_;
};

// True when two paths name one file or device: the same path, or the same device and inode.
bool same_file(const std::string& a, const std::string& b);

}  // namespace orvex
