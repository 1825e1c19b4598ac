// The subcommands of orvex. Each returns the exit status; a runtime failure is thrown as
// Failure and turned into a message and status 1 by main().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link.h"
#include "output.h"

namespace orvex {

// How the host asks the transmitter to upload.
struct LinkOptions {
    unsigned baud = 115200;
    unsigned type = 2;
    unsigned ms = 20;
};

struct SimulateOptions {
    std::string link_path;  // a symbolic link to the pseudo-terminal, if given
    double duration = 0;    // seconds; 0 runs until Ctrl-C
};

struct MonitorOptions {
    std::string device;
    LinkOptions link;
    Format format = Format::kAuto;
    double duration = 0;
    std::uint64_t frames = 0;
    std::string record_path;
};

struct ReplayOptions {
    std::string file;  // "-" for standard input
    Format format = Format::kAuto;
};

struct SbusOptions {
    std::vector<unsigned> channels;
    std::string replay_file;
    std::string serial_device;
    LinkOptions link{115200, 1, 20};
    unsigned chunk = orvex_max_chunk_size;
    std::string output_device;
    bool cycling_footer = false;
    bool fast = false;
    std::uint64_t count = 0;
    double duration = 0;
};

// How HID reports are laid out in the input.
enum class HidInput {
    kAuto,   // hex when the input begins with text, else binary: kReads on a device, kRaw otherwise
    kHex,    // one report per line in hex
    kRaw,    // back-to-back binary reports of the mode's size
    kReads,  // each read is one report, as from a hidraw device
};

struct HidOptions {
    std::string device;  // "-" for standard input
    bool compatible = false;
    HidInput input = HidInput::kAuto;
    Format format = Format::kAuto;
    double duration = 0;
    std::uint64_t count = 0;
};

struct DemoOptions {
    double duration = 5;
    unsigned type = 2;
    unsigned ms = 20;
    bool cycling_footer = false;
    bool table = false;  // set when standard output is a terminal, unless --lines
};

struct ServeOptions {
    std::string device;  // empty with simulate
    bool simulate = false;
    unsigned port = 8080;  // 0 picks a free port
    std::string page_dir;
    unsigned baud = 115200;
    bool open = false;  // start the desktop's browser on the URL
};

int run_simulate(const SimulateOptions& options);
int run_monitor(const MonitorOptions& options);
int run_replay(const ReplayOptions& options);
int run_sbus(const SbusOptions& options);
int run_hid(const HidOptions& options);
int run_demo(const DemoOptions& options);
int run_serve(const ServeOptions& options);

}  // namespace orvex
