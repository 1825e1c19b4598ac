#include "serve_http.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <sys/socket.h>

#include "errors.h"

namespace orvex {
namespace {

constexpr char kLocalHost[] = "127.0.0.1";
constexpr int kNoContent = 204;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kTooLarge = 413;
constexpr int kUnavailable = 503;
// Bodies beyond this are refused before they are read; the command route refuses more than
// kMaxCommandSize itself, with its own message.
constexpr std::size_t kMaxBody = 4096;
// How long a command waits for the device loop to write it.
constexpr auto kCommandTimeout = std::chrono::seconds(3);
// Every open page holds a worker thread for its event stream; this leaves room for several pages
// and for their commands at the same time.
constexpr std::size_t kWorkerThreads = 32;
// An idle connection waits this long for its next request, and the exit waits for it; a browser
// simply opens a new one.
constexpr time_t kIdleConnectionSeconds = 1;

const std::string kKeepalive = ": keepalive\n\n";
const std::string kNoStore = "no-store";

// Content types of the page's files; browsers insist on the right one for modules and wasm.
const std::pair<const char*, const char*> kContentTypes[] = {
    {"html", "text/html"},       {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},         {"wasm", "application/wasm"}, {"json", "application/json"},
    {"map", "application/json"}, {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"ico", "image/x-icon"},     {"txt", "text/plain"},
};

void reply(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain");
}

// One step of a page's event stream; false closes the connection.
bool stream_step(ServeState& state, Broadcast::PageId page, httplib::DataSink& sink) {
    const Broadcast::Next next = state.broadcast.next(page, kKeepalivePeriod);
    switch (next.step) {
        case Broadcast::Step::kSend: return sink.write(next.event->data(), next.event->size());
        case Broadcast::Step::kIdle: return sink.write(kKeepalive.data(), kKeepalive.size());
        case Broadcast::Step::kEnd: sink.done(); return true;
        case Broadcast::Step::kCut: return false;
    }
    return false;
}

void events(ServeState& state, httplib::Response& res) {
    const auto [page, open] = state.broadcast.open(state.hello);
    state.log.line(fmt::format("page connected ({} open)", open));
    res.set_header("Cache-Control", kNoStore);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&state, page = page](std::size_t /*offset*/, httplib::DataSink& sink) {
            return stream_step(state, page, sink);
        },
        // Runs once the stream is over, however it ended.
        [&state, page = page](bool /*success*/) {
            const std::size_t left = state.broadcast.close(page);
            state.log.line(fmt::format("page disconnected ({} open)", left));
        });
}

void command(ServeState& state, const httplib::Request& req, httplib::Response& res) {
    if (req.body.empty()) {
        reply(res, kBadRequest, "empty body: send the bytes of one command frame");
        return;
    }
    if (req.body.size() > kMaxCommandSize) {
        reply(res, kTooLarge,
              fmt::format("{} bytes: a command frame is at most {}", req.body.size(),
                          kMaxCommandSize));
        return;
    }
    std::future<CommandQueue::Outcome> done =
        state.commands.submit(Bytes(req.body.begin(), req.body.end()));
    if (done.wait_for(kCommandTimeout) != std::future_status::ready) {
        reply(res, kUnavailable, "the device did not take the command in time");
        return;
    }
    const CommandQueue::Outcome outcome = done.get();
    if (!outcome.written) {
        reply(res, kUnavailable, outcome.reason);
        return;
    }
    res.status = kNoContent;
}

// A short text for errors that carry none of their own (no route, a body beyond kMaxBody).
void error_text(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) {
        return;
    }
    if (res.status == kNotFound) {
        res.set_content("not found: " + req.path + "\n", "text/plain");
    } else if (res.status == kTooLarge) {
        res.set_content(
            fmt::format("body too large: a command frame is at most {} bytes\n", kMaxCommandSize),
            "text/plain");
    }
}

}  // namespace

void add_routes(httplib::Server& server, ServeState& state, const std::string& page_dir) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the server takes ownership of the pool
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(kMaxBody);
    server.set_keep_alive_timeout(kIdleConnectionSeconds);
    for (const auto& [extension, type] : kContentTypes) {
        server.set_file_extension_and_mimetype_mapping(extension, type);
    }
    // The mount point serves nothing outside the folder: paths that climb out are refused.
    if (!server.set_mount_point("/", page_dir, {{"Cache-Control", kNoStore}})) {
        throw Failure("cannot serve the folder " + page_dir);
    }
    server.Get("/events", [&state](const httplib::Request& /*req*/, httplib::Response& res) {
        events(state, res);
    });
    server.Post("/command", [&state](const httplib::Request& req, httplib::Response& res) {
        command(state, req, res);
    });
    server.set_error_handler(error_text);
}

int bind_local(httplib::Server& server, unsigned port) {
    // SO_REUSEADDR alone: a restarted serve may take its port back from closing connections,
    // but a port that another program listens on stays refused.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port(kLocalHost)
                                : (server.bind_to_port(kLocalHost, static_cast<int>(port))
                                       ? static_cast<int>(port)
                                       : -1);
    if (bound < 0) {
        const std::string where = fmt::format("cannot listen on {}:{}", kLocalHost, port);
        throw Failure(errno != 0 ? with_errno(where) + " (choose another --port, 0 for a free one)"
                                 : where);
    }
    return bound;
}

}  // namespace orvex
