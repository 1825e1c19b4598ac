// orvex replay: a recorded byte stream through the parser, with the rows that its live run
// showed.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "file_io.h"
#include "link.h"
#include "options.h"
#include "output.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// Reads a capture in blocks, cuts each block into chunks the decoder accepts, and prints a row for
// every update it reports. add_replay() fills the options and run_replay() does the work in a
// single loop that ends with the input, a stop signal or a failed output. The decoder lives across
// all blocks, so a frame may straddle two reads or two chunks.
struct ReplayOptions {
    std::string file;  // "-" for standard input
    Format format = Format::kAuto;
    unsigned type = 0;
    bool type_given = false;  // only frames of `type`, as the monitor that asked for it showed
};

// Bytes taken from a capture per read: the tool holds no more of it at a time.
constexpr std::size_t kReplayBlockSize = std::size_t{64} * 1024;

int run_replay(const ReplayOptions& o) {
    InputStream input(o.file);
    auto printer =
        make_printer(o.format, stdout, false, "orvex replay " + input.name(), link_layout());
    StreamDecoder decoder;
    // Set before the first feed so that the filter covers the whole stream. The separate flag is
    // needed because 0 is itself a payload type.
    if (o.type_given) {
        decoder.want_type(static_cast<std::uint8_t>(o.type));
    }
    std::vector<std::uint8_t> block(kReplayBlockSize);
    while (!printer->failed() && !stop_requested()) {
        const std::size_t size = input.read_some(block.data(), block.size());
        // An empty read is not yet the end; only ended() decides that, and otherwise the loop
        // looks at the stop signal again.
        if (size == 0) {
            if (input.ended()) {
                break;
            }
            continue;
        }
        // The last chunk is whatever remains: a full block of 65536 bytes in chunks of 255 makes
        // 257 whole ones and one of a single byte.
        for (std::size_t at = 0; at < size && !printer->failed(); at += orvex_max_chunk_size) {
            decoder.feed(block.data() + at, std::min<std::size_t>(orvex_max_chunk_size, size - at));
            for (const StreamDecoder::Update& u : decoder.last_updates()) {
                // The time is a constant 0.0, as a raw byte stream holds no arrival times.
                printer->print({u.number, u.bytes, 0.0}, link_record(u.monitor, u.channels));
                if (printer->failed()) {
                    break;
                }
            }
        }
    }
    // A closed pipe or a stop signal also ends here and counts as success.
    printer->finish();
    return kExitOk;
}

}  // namespace

Subcommand add_replay(CLI::App& app) {
    auto o = std::make_shared<ReplayOptions>();
    CLI::App* cmd = app.add_subcommand("replay", "Feed a recorded byte stream through the parser");
    cmd->footer(
        "Prints a row per upload frame that changed the records, as `orvex monitor` does live: "
        "the\n"
        "rows of a recording are the rows that its live run printed. The input is read as it "
        "comes,\n"
        "so a pipe or a FIFO that is still being written works.");
    cmd->add_option("FILE", o->file,
                    "Raw byte stream, e.g. from `orvex monitor --record`; - for standard input")
        ->required();
    add_format(cmd, o->format, "csv");
    CLI::Option* type = add_number(
        cmd, "--type", o->type, 0, 2, "a payload type",
        "Show only upload frames of this payload type, as `orvex monitor --type` does (a "
        "recording keeps every byte read)");
    // Changes only the default shown in the help; the field itself stays 0.
    type->default_str("any");
    return {cmd, [o, type] {
                // Whether --type was given is known only after parsing, so it is looked up when
                // the command runs.
                o->type_given = type->count() > 0;
                return run_replay(*o);
            }};
}

}  // namespace orvex
