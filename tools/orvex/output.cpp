/*
 * Turns link and HID data into records of named values and prints them as CSV, JSON Lines or a
 * table redrawn in place. The record functions copy struct fields into groups, and the printers
 * walk those groups without knowing which struct they came from. Each printer builds a whole line
 * or screen in memory before passing it to the base class's write(), which goes quiet once the
 * pipe is closed. Call finish() after the last print(): it supplies a CSV header that no record
 * has triggered, or draws the table's last held-back update.
 */
#include "output.h"

#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <unistd.h>

#include "errors.h"

namespace orvex {
namespace {

// Matched by position with the value list in monitor_group(): 15 names, 15 values. A change to one
// list needs the same change, at the same place, in the other.
const std::vector<std::string> kMonitorNames{
    "t1",        "t2",        "t3",         "t4",        "t5",        "t6",        "t7",     "t8",
    "switch_sa", "left_knob", "right_knob", "switch_sb", "switch_sd", "switch_se", "buttons"};

// A template because two unrelated structs carry these same field names. The braces make a field
// type that does not fit unsigned without narrowing a compile error.
template <typename R>
Group monitor_group(const R& m) {
    return {"monitor",
            false,
            kMonitorNames,
            {m.t1, m.t2, m.t3, m.t4, m.t5, m.t6, m.t7, m.t8, m.switch_sa, m.left_knob, m.right_knob,
             m.switch_sb, m.switch_sd, m.switch_se, m.buttons}};
}

// Widens `count` elements into a copy, so the record does not depend on the source struct's
// lifetime. `values` must point to at least `count` elements.
Group array_group(const std::string& name, const unsigned short* values, std::size_t count) {
    return {name, true, {}, std::vector<unsigned>(values, values + count)};
}

std::vector<std::string> column_names(const Record& record) {
    std::vector<std::string> names{"update", "bytes"};
    for (const Group& g : record) {
        for (std::size_t k = 0; k < g.values.size(); ++k) {
            // An array named sbus1 gives sbus1_0, sbus1_1 and so on. A named group gives its field
            // names alone, and needs as many names as values.
            names.push_back(g.is_array ? fmt::format("{}_{}", g.name, k) : g.names[k]);
        }
    }
    return names;
}

class CsvPrinter : public RecordPrinter {
public:
    CsvPrinter(std::FILE* out, Record layout) : RecordPrinter(out), layout_(std::move(layout)) {}
    void print(const UpdateInfo& info, const Record& record,
               const std::vector<std::string>& /*notes*/) override {
        // The header comes from the first record only. Later records are not compared with it, so
        // they must keep the same groups and sizes or their values land under the wrong columns.
        if (!header_done_) {
            header(record);
        }
        std::string line = fmt::format("{},{}", info.update, info.bytes);
        for (const Group& g : record) {
            for (const unsigned v : g.values) {
                line += fmt::format(",{}", v);
            }
        }
        write(line + "\n");
    }

    void finish() override {
        // With no record printed, the layout stands in for one. An empty layout leaves the output
        // empty.
        if (header_done_ || layout_.empty()) {
            return;
        }
        header(layout_);
    }

private:
    void header(const Record& record) {
        write(fmt::format("{}\n", fmt::join(column_names(record), ",")));
        header_done_ = true;
    }

    Record layout_;
    bool header_done_ = false;
};

class JsonlPrinter : public RecordPrinter {
public:
    explicit JsonlPrinter(std::FILE* out) : RecordPrinter(out) {}
    void print(const UpdateInfo& info, const Record& record,
               const std::vector<std::string>& /*notes*/) override {
        // Doubled braces are fmt's escape for one literal brace. The closing brace is added
        // outside fmt::format, so it is single there.
        std::string line = fmt::format(R"({{"update":{},"bytes":{})", info.update, info.bytes);
        for (const Group& g : record) {
            // An array becomes one key with a list, such as "sbus1":[1,2]. Named fields go
            // straight into the outer object, so their group name does not appear.
            if (g.is_array) {
                line += fmt::format(",\"{}\":[{}]", g.name, fmt::join(g.values, ","));
                continue;
            }
            for (std::size_t k = 0; k < g.values.size(); ++k) {
                line += fmt::format(",\"{}\":{}", g.names[k], g.values[k]);
            }
        }
        write(line + "}\n");
    }
};

// Redraws in place with ANSI escapes, at most every kRefresh, so a fast stream does not flood
// the terminal.
class TablePrinter final : public RecordPrinter {
public:
    TablePrinter(std::FILE* out, std::string title) : RecordPrinter(out), title_(std::move(title)) {
        write("\x1b[?25l\x1b[2J");  // hide the cursor, clear the screen
    }

    void print(const UpdateInfo& info, const Record& record,
               const std::vector<std::string>& notes) override {
        // Copied even when nothing is drawn now, because finish() may have to draw this update
        // later.
        info_ = info;
        record_ = record;
        notes_ = notes;
        pending_ = true;
        const auto now = std::chrono::steady_clock::now();
        // With updates at 0, 20, 40 and 60 ms after a draw at 0, the next draw is at 60. The ones
        // between are replaced unseen, so the table skips updates while CSV and JSON Lines print
        // each one.
        if (now - last_draw_ >= kRefresh) {
            draw();
            last_draw_ = now;
        }
    }

    // Also on the way out of a failure, so the cursor never stays hidden; a failed write then
    // has nothing left to tell.
    ~TablePrinter() override {
        try {
            finish();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw
        }
    }
    TablePrinter(const TablePrinter&) = delete;
    TablePrinter& operator=(const TablePrinter&) = delete;
    TablePrinter(TablePrinter&&) = delete;
    TablePrinter& operator=(TablePrinter&&) = delete;

    void finish() override {
        if (finished_) {
            return;
        }
        // Makes the destructor's call do nothing after an explicit finish().
        finished_ = true;
        // The last update may have come within kRefresh of the previous draw. Drawing it here
        // makes the table end on the final values.
        if (pending_) {
            draw();
        }
        write("\x1b[?25h");  // cursor back
    }

private:
    static constexpr std::chrono::milliseconds kRefresh{50};

    // Overwrites the old table instead of clearing the screen first, and sends everything in one
    // write, which keeps flicker down.
    void draw() {
        std::string s = "\x1b[H";  // home, then each line cleared to its end
        // The average since the start, not the current speed: 500 updates in 2.5 s show as 200.0.
        // Zero seconds gives 0.0 instead of a division by zero.
        const double rate =
            info_.seconds > 0 ? static_cast<double>(info_.update) / info_.seconds : 0.0;
        s += fmt::format("{}\x1b[K\n", title_);
        s += fmt::format("update {}   bytes {}   {:.1f} s   {:.1f} updates/s\x1b[K\n\x1b[K\n",
                         info_.update, info_.bytes, info_.seconds, rate);
        for (const Group& g : record_) {
            s += fmt::format("{}\x1b[K\n", g.name);
            const std::size_t per_line = g.is_array ? 8 : 4;
            for (std::size_t k = 0; k < g.values.size(); ++k) {
                if (k % per_line == 0) {
                    s += "  ";
                }
                if (g.is_array) {
                    s += fmt::format("{:>2}:{:>6}  ", k, g.values[k]);
                } else {
                    s += fmt::format("{:<11}{:>6}    ", g.names[k], g.values[k]);
                }
                // Ends a full row or the last, shorter one: 15 named values make rows of 4, 4, 4
                // and 3. When the last value also fills its row, there is still only one line
                // break.
                if (k % per_line == per_line - 1 || k + 1 == g.values.size()) {
                    s += "\x1b[K\n";
                }
            }
        }
        for (const std::string& note : notes_) {
            s += fmt::format("{}\x1b[K\n", note);
        }
        s += "\x1b[J";  // clear whatever an earlier, longer table left below
        pending_ = false;
        write(s);
    }

    std::string title_;
    UpdateInfo info_{};
    Record record_;
    std::vector<std::string> notes_;
    bool pending_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace

bool write_output(std::FILE* out, const std::string& text) {
    // stdio may buffer the text, so an error can surface only at the flush. A short fwrite skips
    // the flush, which leaves errno as the failed write set it.
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) {
        return true;
    }
    // Reached for a closed pipe only when SIGPIPE does not end the process first.
    if (errno == EPIPE) {
        return false;
    }
    throw Failure(
        with_errno(out == stdout ? "cannot write to standard output" : "cannot write the output"));
}

// The group order here is the column order in CSV and the order of blocks in the table.
Record link_record(const OrvexMonitorData& monitor, const DoubleSBUSData& channels) {
    return {monitor_group(monitor), array_group("sbus1", channels.sbus1, orvex_sbus_channels),
            array_group("sbus2", channels.sbus2, orvex_sbus_channels)};
}

// Built by the same function as real records, so the header and the rows cannot drift apart.
Record link_layout() { return link_record(OrvexMonitorData{}, DoubleSBUSData{}); }

// Names and values are matched by position, 11 of each. The two button elements become separate
// fields.
Record hid_game_record(const HID_GAME_CONTROLLER_STRUCTURE& r) {
    return {{"game_controller",
             false,
             {"x_axis", "y_axis", "z_axis", "x_rotation", "y_rotation", "z_rotation", "slider",
              "dial", "hat", "buttons0", "buttons1"},
             {r.x_axis, r.y_axis, r.z_axis, r.x_rotation, r.y_rotation, r.z_rotation, r.slider,
              r.dial, r.hat, r.buttons[0], r.buttons[1]}}};
}

Record hid_compatible_record(const HID_COMMUNICATION_STRUCTURE& report) {
    return {monitor_group(report)};
}

std::unique_ptr<RecordPrinter> make_printer(Format format, std::FILE* out, bool live,
                                            const std::string& title, Record layout) {
    // Only kAuto looks at the terminal. An explicit kTable writes escapes even into a file.
    if (format == Format::kAuto) {
        format = live && (::isatty(::fileno(out)) != 0) ? Format::kTable : Format::kCsv;
    }
    switch (format) {
        case Format::kTable: return std::make_unique<TablePrinter>(out, title);
        case Format::kJsonl: return std::make_unique<JsonlPrinter>(out);
        default: return std::make_unique<CsvPrinter>(out, std::move(layout));
    }
}

}  // namespace orvex
