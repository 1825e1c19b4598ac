#include "serve_http.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "hex.h"

namespace orvex {

// What a request may cost. Every connection holds a thread of its own; these bound them all.
// A request on a connection beyond kMaxConnections that name serve's address is answered 503.
// kSpareConnections more may wait for their request or be refused for naming another address:
// a page of another site keeps about 300 such busy from its browser (50 rebound names, 6
// connections each), and these must not crowd the page out. A connection beyond both, on both
// addresses together, takes the place of the oldest that has not named serve's address, or is
// closed at once when all have; kClosingConnections leaves room for those to finish closing; a
// request (headers and body) must arrive whole within kRequestTimeout of the connection or of the
// previous answer, so clients that trickle or idle cannot keep the page out; kIdleTimeoutSeconds
// ends any connection that stays silent, a reader of a file that stopped reading included. Request
// line and headers must fit into a connection's kConnectionMemory, and be at most kMaxHeaders
// lines. Every page tab keeps one event stream open; kMaxStreams is a few more than one user needs.
namespace {
constexpr unsigned kMaxConnections = 256;
constexpr unsigned kSpareConnections = 256;
constexpr unsigned kClosingConnections = 16;
constexpr std::size_t kMaxStreams = 8;
constexpr auto kRequestTimeout = std::chrono::seconds(5);
constexpr unsigned kIdleTimeoutSeconds = 15;  // above kKeepalivePeriod
constexpr std::size_t kConnectionMemory = std::size_t{16} * 1024;
constexpr unsigned kMaxHeaders = 48;
constexpr std::size_t kThreadStack = std::size_t{256} * 1024;
// Connections the kernel holds while their threads start: a burst of a browser's fits.
constexpr int kListenBacklog = 512;
// How often the deadlines are looked at.
constexpr auto kDeadlineTick = std::chrono::milliseconds(100);
// How long a command waits for the device loop to write it.
constexpr auto kCommandTimeout = std::chrono::seconds(3);
// How often a silent event stream looks whether its page closed the connection: the slot of a
// page that was reloaded or closed is free again within this time.
constexpr auto kStreamCheckPeriod = std::chrono::milliseconds(250);
// The largest HTML file that is sent with its load marker replaced; a larger one goes as it is,
// and its page then knows nothing of its load.
constexpr std::size_t kMaxMarkedPage = std::size_t{64} * 1024;
// How many free ports are tried when the [::1] twin of the one picked is taken.
constexpr unsigned kPortAttempts = 8;
// The block size of an event stream's writes; events longer than this go out in pieces.
constexpr std::size_t kStreamBlock = 4096;

constexpr unsigned kOk = MHD_HTTP_OK;
constexpr unsigned kNoContent = MHD_HTTP_NO_CONTENT;
constexpr unsigned kBadRequest = MHD_HTTP_BAD_REQUEST;
constexpr unsigned kForbidden = MHD_HTTP_FORBIDDEN;
constexpr unsigned kNotFound = MHD_HTTP_NOT_FOUND;
constexpr unsigned kLengthRequired = MHD_HTTP_LENGTH_REQUIRED;
constexpr unsigned kTooLarge = MHD_HTTP_CONTENT_TOO_LARGE;
constexpr unsigned kUnsupportedType = MHD_HTTP_UNSUPPORTED_MEDIA_TYPE;
constexpr unsigned kMisdirected = MHD_HTTP_MISDIRECTED_REQUEST;
constexpr unsigned kHeadersTooLarge = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
constexpr unsigned kUnavailable = MHD_HTTP_SERVICE_UNAVAILABLE;

constexpr char kEventsRoute[] = "/events";
constexpr char kCommandRoute[] = "/command";
// The one body type that the page sends. It is not one of the types a page of another origin may
// POST without a preflight, and serve answers no preflight.
constexpr std::string_view kCommandType = "application/octet-stream";
constexpr std::string_view kSameOrigin = "same-origin";

// The text in the page's HTML files that serve replaces with who caused the page's load, for the
// page to read from <meta name="orvex-load" content="...">: one of the values that fetch metadata
// defines for Sec-Fetch-Site, or kUnknownSite for a missing header or any other value. Nothing
// else of the request goes into the page.
constexpr std::string_view kLoadMarker = "%ORVEX_LOAD%";
constexpr std::array<std::string_view, 4> kFetchSites = {"none", "same-origin", "same-site",
                                                         "cross-site"};
constexpr std::string_view kUnknownSite = "unknown";
// The number of open event streams, on an answer to a stream that was refused for their number.
constexpr char kStreamsHeader[] = "Orvex-Streams";

const std::string kKeepalive = ": keepalive\n\n";

// Headers of every answer: nothing is cached, no content is sniffed into another type, no page of
// another origin may embed or load what serve answers.
const std::pair<const char*, const char*> kCommonHeaders[] = {
    {MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"},           {"X-Content-Type-Options", "nosniff"},
    {"Cross-Origin-Resource-Policy", "same-origin"},       {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
};

// Content types of the page's files; browsers insist on the right one for modules and wasm.
constexpr char kHtmlType[] = "text/html";
const std::pair<std::string_view, const char*> kContentTypes[] = {
    {"html", kHtmlType},         {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},         {"wasm", "application/wasm"}, {"json", "application/json"},
    {"map", "application/json"}, {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"ico", "image/x-icon"},     {"txt", "text/plain"},
};
constexpr char kOtherType[] = "application/octet-stream";

const char* content_type(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view extension = path.substr(dot + 1);
        for (const auto& [known, type] : kContentTypes) {
            if (known == extension) {
                return type;
            }
        }
    }
    return kOtherType;
}

std::optional<std::string> header(MHD_Connection* connection, const char* name) {
    const char* value = ::MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool one_of(std::string_view value, const std::vector<std::string>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(),
                       [value](const std::string& a) { return iequals(value, a); });
}

// Queues `response` with the common headers and releases it.
bool queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    if (response == nullptr) {
        return false;
    }
    for (const auto& [name, value] : kCommonHeaders) {
        ::MHD_add_response_header(response, name, value);
    }
    const MHD_Result queued = ::MHD_queue_response(connection, status, response);
    ::MHD_destroy_response(response);
    return queued == MHD_YES;
}

MHD_Response* copied_response(const std::string& body, const char* type) {
    MHD_Response* response = ::MHD_create_response_from_buffer(
        body.size(),
        const_cast<char*>(body.data()),  // NOLINT(cppcoreguidelines-pro-type-const-cast): copied
        MHD_RESPMEM_MUST_COPY);
    if (response != nullptr) {
        ::MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    }
    return response;
}

MHD_Response* text_response(const std::string& text) {
    return copied_response(text + "\n", "text/plain");
}

bool reply(MHD_Connection* connection, unsigned status, const std::string& text) {
    return queue(connection, status, text_response(text));
}

// Answers and closes the connection once the answer is out, so that a client refused for what
// it is keeps no connection for its next request.
bool refuse(MHD_Connection* connection, unsigned status, const std::string& text) {
    MHD_Response* response = text_response(text);
    if (response != nullptr) {
        ::MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    return queue(connection, status, response);
}

// How many header lines a request has, and how many of them are Host and Origin: the library
// keeps every line, but looks up only the first of a name.
struct HeaderCount {
    int lines = 0;
    int hosts = 0;
    int origins = 0;
};

MHD_Result count_header(void* cls, MHD_ValueKind /*kind*/, const char* name,
                        const char* /*value*/) {
    auto* count = static_cast<HeaderCount*>(cls);
    ++count->lines;
    count->hosts += iequals(name, MHD_HTTP_HEADER_HOST) ? 1 : 0;
    count->origins += iequals(name, MHD_HTTP_HEADER_ORIGIN) ? 1 : 0;
    return MHD_YES;
}

HeaderCount count_headers(MHD_Connection* connection) {
    HeaderCount count;
    ::MHD_get_connection_values(connection, MHD_HEADER_KIND, &count_header, &count);
    return count;
}

// Who caused the load of a page, as its request's Sec-Fetch-Site says: "none" for the user's own
// typing, bookmark or reload, "same-origin" for serve's own pages.
std::string_view load_cause(MHD_Connection* connection) {
    const std::optional<std::string> site = header(connection, "Sec-Fetch-Site");
    const auto* known = std::find_if(kFetchSites.begin(), kFetchSites.end(),
                                     [&](auto name) { return site && iequals(*site, name); });
    return known != kFetchSites.end() ? *known : kUnknownSite;
}

// The file's text with every load marker replaced by `cause`; none when it cannot be read whole
// or is larger than kMaxMarkedPage.
std::optional<std::string> marked_page(int fd, std::size_t size, std::string_view cause) {
    if (size > kMaxMarkedPage) {
        return std::nullopt;
    }
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, text.data() + got, size - got);
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    for (std::size_t at = text.find(kLoadMarker); at != std::string::npos;
         at = text.find(kLoadMarker, at + cause.size())) {
        text.replace(at, kLoadMarker.size(), cause);
    }
    return text;
}

// The path of a request decoded from its percent escapes; none when it holds a NUL or an escape
// that is not one.
std::optional<std::string> decode_path(std::string_view raw) {
    std::string path;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] != '%') {
            path += raw[k];
            continue;
        }
        const int high = k + 2 < raw.size() ? hex_digit(raw[k + 1]) : -1;
        const int low = high >= 0 ? hex_digit(raw[k + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        path += static_cast<char>(high * 16 + low);
        k += 2;
    }
    return path;
}

// One page's event stream: its connection's socket, the event being written, how much of it
// went out, and when the last event was taken.
struct Stream {
    ServeState* state;
    HttpServer* server;
    Broadcast::PageId page;
    int fd;
    Broadcast::Event event;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point taken = std::chrono::steady_clock::now();
};

const Broadcast::Event& keepalive_event() {
    static const Broadcast::Event event = std::make_shared<const std::string>(kKeepalive);
    return event;
}

// Whether the page closed its side of the connection. A page sends nothing after asking for its
// stream, so a hang-up is all there is to see on the socket, and no bytes are taken from it.
bool peer_closed(int fd) {
    pollfd watched{fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 &&
           (static_cast<unsigned>(watched.revents) &
            static_cast<unsigned>(POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Takes the page's next event into the stream, or a keepalive after kKeepalivePeriod with none;
// kSend when it did. A write to a page that closed its connection fails only on the write after
// it, so the socket is looked at too, every kStreamCheckPeriod while there is nothing to write.
Broadcast::Step take_event(Stream& stream) {
    for (;;) {
        if (peer_closed(stream.fd)) {
            return Broadcast::Step::kCut;
        }
        const Broadcast::Next next = stream.state->broadcast.next(stream.page, kStreamCheckPeriod);
        const auto now = std::chrono::steady_clock::now();
        const bool quiet =
            next.step == Broadcast::Step::kIdle && now - stream.taken >= kKeepalivePeriod;
        if (next.step == Broadcast::Step::kSend || quiet) {
            stream.event = quiet ? keepalive_event() : next.event;
            stream.sent = 0;
            stream.taken = now;
            return Broadcast::Step::kSend;
        }
        if (next.step != Broadcast::Step::kIdle) {
            return next.step;
        }
    }
}

// Blocks until the page has something to be sent; this thread serves this connection alone.
ssize_t read_stream(void* cls, std::uint64_t /*position*/, char* buffer, std::size_t max) {
    auto* stream = static_cast<Stream*>(cls);
    if (!stream->event || stream->sent == stream->event->size()) {
        switch (take_event(*stream)) {
            case Broadcast::Step::kSend: break;
            case Broadcast::Step::kEnd: return MHD_CONTENT_READER_END_OF_STREAM;
            case Broadcast::Step::kIdle:
            case Broadcast::Step::kCut: return MHD_CONTENT_READER_END_WITH_ERROR;
        }
    }
    const std::size_t n = std::min(max, stream->event->size() - stream->sent);
    std::copy_n(stream->event->data() + stream->sent, n, buffer);
    stream->sent += n;
    return static_cast<ssize_t>(n);
}

// Runs once the stream is over, however it ended.
void close_stream(void* cls) {
    const std::unique_ptr<Stream> stream(static_cast<Stream*>(cls));
    stream->server->stream_closed(stream->page);
    const std::size_t left = stream->state->broadcast.close(stream->page);
    stream->state->log.line(fmt::format("page disconnected ({} open)", left));
}

// A stream refused for the number open: 503, with that number in kStreamsHeader for the page.
int busy(MHD_Connection* connection) {
    MHD_Response* response = text_response(
        fmt::format("serve is busy: {} pages have it open; close one of them", kMaxStreams));
    if (response != nullptr) {
        ::MHD_add_response_header(response, kStreamsHeader, std::to_string(kMaxStreams).c_str());
    }
    return static_cast<int>(queue(connection, kUnavailable, response));
}

// A socket listening on one address, or the errno of the call that failed.
struct Listening {
    FileDescriptor socket;
    int error = 0;
};

template <typename Address>
Listening listen_at(int family, Address address) {
    Listening listening{FileDescriptor(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)), 0};
    const int fd = listening.socket.get();
    // SO_REUSEADDR alone: a restarted serve may take its port back from closing connections,
    // but a port that another program listens on stays refused.
    const int yes = 1;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's address type
    const auto* name = reinterpret_cast<const sockaddr*>(&address);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, name, sizeof address) != 0 || ::listen(fd, kListenBacklog) != 0) {
        listening = {FileDescriptor(), errno};
    }
    return listening;
}

Listening listen_v4(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return listen_at(AF_INET, address);
}

Listening listen_v6(unsigned port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    return listen_at(AF_INET6, address);
}

// The port that an IPv4 socket is bound to, or -1.
int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's address type
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// The errors of a system whose kernel has no IPv6, or whose loopback has no ::1.
bool no_ipv6_loopback(int error) { return error == EAFNOSUPPORT || error == EADDRNOTAVAIL; }

}  // namespace

// Sockets listening on 127.0.0.1:port and [::1]:port, and the port they got. With port 0, the
// first is a free port, and another is picked when that port's [::1] is taken.
HttpServer::Bound HttpServer::listen_local(unsigned port) {
    constexpr char kChoose[] = "choose another --port, 0 for a free one";
    for (unsigned attempt = 1;; ++attempt) {
        Listening v4 = listen_v4(port);
        const int got = v4.socket.valid() ? bound_port(v4.socket.get()) : -1;
        if (got < 0) {
            throw Failure(fmt::format("cannot listen on 127.0.0.1:{}: {} ({})", port,
                                      std::strerror(v4.error != 0 ? v4.error : errno), kChoose));
        }
        Listening v6 = listen_v6(static_cast<unsigned>(got));
        if (v6.socket.valid() || no_ipv6_loopback(v6.error)) {
            return {std::move(v4.socket), std::move(v6.socket), got};
        }
        if (port != 0 || v6.error != EADDRINUSE || attempt == kPortAttempts) {
            throw Failure(fmt::format(
                "cannot listen on [::1]:{}: {} (another program there would get what the page "
                "sends to localhost:{}; {})",
                got, std::strerror(v6.error), got, kChoose));
        }
    }
}

namespace {

// `path` with every link resolved, or none (errno says why).
std::optional<std::string> resolved(const std::string& path) {
    // realpath() allocates the name with malloc(); free() is its release.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::string(real.get());
}

// The resolved page folder.
std::string real_folder(const std::string& dir) {
    std::optional<std::string> real = resolved(dir);
    if (!real) {
        throw Failure(with_errno("cannot serve the folder " + dir));
    }
    return *real;
}

}  // namespace

// What one request gathered between the library's calls: a command's body.
struct HttpServer::Request {
    Bytes body;
};

// One call of the library's access handler.
struct HttpServer::Access {
    MHD_Connection* connection;
    const char* url;
    const char* method;
    const char* upload;
    std::size_t* upload_size;
    void** context;
};

namespace {

MHD_Result on_access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* /*version*/, const char* upload, std::size_t* upload_size,
                     void** context) {
    auto* server = static_cast<HttpServer*>(cls);
    return server->answer({connection, url, method, upload, upload_size, context}) != 0 ? MHD_YES
                                                                                        : MHD_NO;
}

void on_completed(void* cls, MHD_Connection* connection, void** context,
                  MHD_RequestTerminationCode /*why*/) {
    static_cast<HttpServer*>(cls)->request_done(connection,
                                                static_cast<HttpServer::Request*>(*context));
    *context = nullptr;
}

MHD_Result on_accept(void* cls, const sockaddr* /*address*/, socklen_t /*size*/) {
    return static_cast<HttpServer*>(cls)->room_for_connection() ? MHD_YES : MHD_NO;
}

void on_connection(void* cls, MHD_Connection* connection, void** /*socket_context*/,
                   MHD_ConnectionNotificationCode what) {
    auto* server = static_cast<HttpServer*>(cls);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        server->connection_started(connection);
    } else {
        server->connection_closed(connection);
    }
}

// Leaves the path as it came: the route decides how to decode it, and refuses a NUL.
std::size_t keep_escaped(void* /*cls*/, MHD_Connection* /*connection*/, char* text) {
    return std::strlen(text);
}

}  // namespace

RequestDeadlines::RequestDeadlines() : thread_([this] { run(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RequestDeadlines::open(const MHD_Connection* connection, int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[connection] = {fd, std::nullopt, ++opened_};
}

// Under the mutex, as run() shuts sockets down.
bool RequestDeadlines::make_room(std::size_t limit) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t live = 0;
    Entry* oldest = nullptr;
    for (auto& [connection, entry] : entries_) {
        if (entry.evicted) {
            continue;
        }
        ++live;
        if (!entry.admitted && (oldest == nullptr || entry.order < oldest->order)) {
            oldest = &entry;
        }
    }
    if (live < limit) {
        return true;
    }
    if (oldest == nullptr) {
        return false;
    }
    ::shutdown(oldest->fd, SHUT_RDWR);
    oldest->evicted = true;
    return true;
}

void RequestDeadlines::close(const MHD_Connection* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end()) {
        admitted_ -= found->second.admitted ? 1 : 0;
        entries_.erase(found);
    }
}

std::size_t RequestDeadlines::admit(const MHD_Connection* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = entries_.find(connection);
        found != entries_.end() && !found->second.admitted) {
        found->second.admitted = true;
        ++admitted_;
    }
    return admitted_;
}

void RequestDeadlines::arm(const MHD_Connection* connection, std::chrono::milliseconds timeout) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end()) {
        found->second.until = std::chrono::steady_clock::now() + timeout;
    }
}

void RequestDeadlines::disarm(const MHD_Connection* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end()) {
        found->second.until.reset();
    }
}

// Shuts a late connection's socket down, which its thread sees as the end of the connection.
// Under the mutex, and only for connections that are open: the library reports a connection
// closed before it closes its socket, so the descriptor is still that connection's.
void RequestDeadlines::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, kDeadlineTick);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, entry] : entries_) {
            if (entry.until && *entry.until <= now) {
                ::shutdown(entry.fd, SHUT_RDWR);
                entry.until.reset();
            }
        }
    }
}

HttpServer::HttpServer(ServeState& state, const std::string& page_dir, unsigned port)
    : HttpServer(state, real_folder(page_dir), listen_local(port)) {}

HttpServer::HttpServer(ServeState& state, std::string root, Bound bound)
    : state_(state),
      root_(std::move(root)),
      hosts_{fmt::format("127.0.0.1:{}", bound.port), fmt::format("localhost:{}", bound.port),
             fmt::format("[::1]:{}", bound.port)},
      origins_{"http://" + hosts_[0], "http://" + hosts_[1], "http://" + hosts_[2]},
      port_(bound.port) {
    try {
        start(std::move(bound.v4), hosts_[0]);
        if (bound.v6.valid()) {
            start(std::move(bound.v6), hosts_[2]);
        }
    } catch (...) {
        for (MHD_Daemon* daemon : daemons_) {
            ::MHD_stop_daemon(daemon);
        }
        throw;
    }
}

// Serves the connections of one listening socket, which the library closes when it stops. The
// library's connection limit is that of one address; room_for_connection() keeps the limit for
// both together.
void HttpServer::start(FileDescriptor listener, const std::string& address) {
    // The tool ignores SIGPIPE from the start, so files may go out with sendfile().
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the library's options are variadic
    MHD_Daemon* daemon = ::MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC, 0, &on_accept,
        this, &on_access, this, MHD_OPTION_LISTEN_SOCKET, listener.get(),
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections + kSpareConnections + kClosingConnections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
        kIdleTimeoutSeconds, MHD_OPTION_THREAD_STACK_SIZE, kThreadStack,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
        MHD_OPTION_NOTIFY_COMPLETED, &on_completed, this, MHD_OPTION_NOTIFY_CONNECTION,
        &on_connection, this, MHD_OPTION_UNESCAPE_CALLBACK, &keep_escaped, nullptr, MHD_OPTION_END);
    if (daemon == nullptr) {
        throw Failure("cannot start the HTTP server on " + address);
    }
    daemons_.push_back(daemon);
    static_cast<void>(listener.release());
}

HttpServer::~HttpServer() {
    for (MHD_Daemon* daemon : daemons_) {
        ::MHD_stop_daemon(daemon);
    }
}

bool HttpServer::room_for_connection() {
    return deadlines_.make_room(kMaxConnections + kSpareConnections);
}

void HttpServer::connection_started(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        ::MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) {
        deadlines_.open(connection, info->connect_fd);
        deadlines_.arm(connection, kRequestTimeout);
    }
}

void HttpServer::connection_closed(MHD_Connection* connection) { deadlines_.close(connection); }

// The next request on a kept-alive connection has the same time to come.
void HttpServer::request_done(MHD_Connection* connection, Request* request) {
    std::unique_ptr<Request>(request).reset();
    deadlines_.arm(connection, kRequestTimeout);
}

int HttpServer::answer(const Access& a) {
    if (auto* request = static_cast<Request*>(*a.context); request != nullptr) {
        return static_cast<int>(take_command(a, *request));  // only a command has a body
    }
    *a.context = std::make_unique<Request>().release();  // freed in request_done
    const std::string route = a.url;
    const std::string method = a.method;
    if (const int refused = refuse_foreign(a.connection, route, method); refused >= 0) {
        return refused;
    }
    if (route == kEventsRoute && method == MHD_HTTP_METHOD_GET) {
        return open_stream(a.connection);
    }
    if (route == kEventsRoute && method == MHD_HTTP_METHOD_HEAD) {
        return stream_room(a.connection);
    }
    if (route == kCommandRoute && method == MHD_HTTP_METHOD_POST) {
        return check_command(a.connection);
    }
    if (method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD) {
        return serve_file(a.connection, route);
    }
    return static_cast<int>(reply(a.connection, kNotFound, "not found: " + route));
}

// What every route refuses: too many headers, a Host or an Origin named twice, a Host that is
// not serve's address (a name that a page's DNS pointed at 127.0.0.1), and on the event stream
// and the command route, another origin; each is answered and its connection closed. The result
// of the answer queued, or -1 when the request may go on.
int HttpServer::refuse_foreign(MHD_Connection* connection, const std::string& route,
                               const std::string& method) {
    deadlines_.disarm(connection);  // the headers are here; a body is waited for below
    const HeaderCount count = count_headers(connection);
    if (count.lines > static_cast<int>(kMaxHeaders)) {
        return static_cast<int>(refuse(connection, kHeadersTooLarge,
                                       fmt::format("more than {} header lines", kMaxHeaders)));
    }
    if (count.hosts > 1 || count.origins > 1) {
        return static_cast<int>(
            refuse(connection, kBadRequest, "Host and Origin may each be named only once"));
    }
    const std::optional<std::string> host = header(connection, MHD_HTTP_HEADER_HOST);
    if (!host || !one_of(*host, hosts_)) {
        return static_cast<int>(refuse(connection, kMisdirected,
                                       fmt::format("this server answers only to Host {}, {} or {}",
                                                   hosts_[0], hosts_[1], hosts_[2])));
    }
    // Only connections that name serve count here: connections that a flood of rebound names
    // keeps opening are answered above as soon as they ask, and must not lock the page out.
    if (deadlines_.admit(connection) > kMaxConnections) {
        return static_cast<int>(refuse(connection, kUnavailable,
                                       fmt::format("more than {} connections", kMaxConnections)));
    }
    const bool guarded = (route == kEventsRoute &&
                          (method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD)) ||
                         (route == kCommandRoute && method == MHD_HTTP_METHOD_POST);
    if (!guarded) {
        return -1;
    }
    // A browser names the origin of every POST and of every cross-origin request; a same-origin
    // EventSource may send none. Fetch metadata, where sent, must say the same.
    const std::optional<std::string> origin = header(connection, MHD_HTTP_HEADER_ORIGIN);
    const std::optional<std::string> site = header(connection, "Sec-Fetch-Site");
    const bool foreign = (origin && !one_of(*origin, origins_)) ||
                         (!origin && method == MHD_HTTP_METHOD_POST) ||
                         (site && !iequals(*site, kSameOrigin));
    if (foreign) {
        return static_cast<int>(
            refuse(connection, kForbidden,
                   fmt::format("{} is for serve's own page only (Origin {})", route, origins_[0])));
    }
    return -1;
}

int HttpServer::serve_file(MHD_Connection* connection, const std::string& raw_path) {
    const auto not_found = [&] {
        return static_cast<int>(reply(connection, kNotFound, "not found: " + raw_path));
    };
    std::optional<std::string> path = decode_path(raw_path);
    if (!path || path->empty() || path->front() != '/') {
        return static_cast<int>(reply(connection, kBadRequest, "bad path: " + raw_path));
    }
    if (path->back() == '/') {
        *path += "index.html";
    }
    // Every link resolved: the file must lie inside the page folder.
    const std::optional<std::string> found = resolved(root_ + *path);
    if (!found) {
        return not_found();
    }
    const std::string& real = *found;
    if (real.compare(0, root_.size() + 1, root_ + "/") != 0) {
        return not_found();
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    FileDescriptor file(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid()) {
        return errno == EACCES
                   ? static_cast<int>(reply(connection, kForbidden, "not readable: " + raw_path))
                   : not_found();
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return not_found();
    }
    const char* type = content_type(*path);
    if (std::string_view(type) == kHtmlType) {
        const std::optional<std::string> page =
            marked_page(file.get(), static_cast<std::size_t>(info.st_size), load_cause(connection));
        if (page) {
            return static_cast<int>(queue(connection, kOk, copied_response(*page, type)));
        }
    }
    // Sent from the file as the client reads it; the response closes the descriptor.
    MHD_Response* response =
        ::MHD_create_response_from_fd(static_cast<std::size_t>(info.st_size), file.get());
    if (response == nullptr) {
        return static_cast<int>(reply(connection, kUnavailable, "cannot send " + raw_path));
    }
    static_cast<void>(file.release());
    ::MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return static_cast<int>(queue(connection, kOk, response));
}

int HttpServer::open_stream(MHD_Connection* connection) {
    const std::optional<std::pair<Broadcast::PageId, std::size_t>> opened =
        state_.broadcast.open(state_.hello, kMaxStreams);
    if (!opened) {
        return busy(connection);
    }
    state_.log.line(fmt::format("page connected ({} open)", opened->second));
    {
        const std::lock_guard<std::mutex> lock(streams_mutex_);
        streams_[opened->first] = connection;
    }
    const MHD_ConnectionInfo* info =
        ::MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    auto stream = std::make_unique<Stream>(
        Stream{&state_, this, opened->first, info != nullptr ? info->connect_fd : -1, nullptr});
    MHD_Response* response = ::MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kStreamBlock, &read_stream, stream.get(), &close_stream);
    if (response == nullptr) {
        close_stream(stream.release());
        return 0;
    }
    static_cast<void>(stream.release());  // close_stream frees it
    ::MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    return static_cast<int>(queue(connection, kOk, response));
}

// HEAD /events: what GET would get now, without a stream. A page whose stream failed asks this to
// tell a serve that is busy from a server that is not serve.
int HttpServer::stream_room(MHD_Connection* connection) {
    std::size_t open = 0;
    {
        const std::lock_guard<std::mutex> lock(streams_mutex_);
        open = streams_.size();
    }
    if (open >= kMaxStreams) {
        return busy(connection);
    }
    MHD_Response* response = ::MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response != nullptr) {
        ::MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    }
    return static_cast<int>(queue(connection, kOk, response));
}

void HttpServer::stream_closed(Broadcast::PageId page) {
    const std::lock_guard<std::mutex> lock(streams_mutex_);
    streams_.erase(page);
}

// A page cut off may not read at all, and then its connection waits to write: its socket is shut
// down, as for a late request.
void HttpServer::cut_off(Broadcast::PageId page) {
    const std::lock_guard<std::mutex> lock(streams_mutex_);
    if (const auto found = streams_.find(page); found != streams_.end()) {
        deadlines_.arm(found->second, std::chrono::milliseconds(0));
    }
}

// POST /command, before its body: the type must be the page's own and the size known and small;
// a body of unknown length (chunked) is refused unread. 1 while the body is awaited.
int HttpServer::check_command(MHD_Connection* connection) {
    const std::optional<std::string> type = header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (!type || !iequals(std::string_view(*type).substr(0, type->find(';')), kCommandType)) {
        return static_cast<int>(reply(connection, kUnsupportedType,
                                      fmt::format("a command is sent as {}", kCommandType)));
    }
    const std::optional<std::string> length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length || header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        return static_cast<int>(
            reply(connection, kLengthRequired, "a command needs a Content-Length"));
    }
    const unsigned long long size = std::strtoull(length->c_str(), nullptr, 10);
    if (size > kMaxCommandSize) {
        return static_cast<int>(reply(
            connection, kTooLarge,
            fmt::format("{} bytes: a command frame is at most {}", *length, kMaxCommandSize)));
    }
    if (size == 0) {
        return static_cast<int>(
            reply(connection, kBadRequest, "empty body: send the bytes of one command frame"));
    }
    // The body is at most a few bytes: it has the request's time to come.
    deadlines_.arm(connection, kRequestTimeout);
    return 1;
}

// The body of POST /command, as it comes, then the answer: a body that is one command frame goes
// to the device.
int HttpServer::take_command(const Access& a, Request& r) {
    MHD_Connection* connection = a.connection;
    if (*a.upload_size != 0) {
        const std::size_t room = kMaxCommandSize - std::min(kMaxCommandSize, r.body.size());
        const std::size_t take = std::min(room, *a.upload_size);
        r.body.insert(r.body.end(), a.upload, a.upload + take);
        *a.upload_size = 0;
        return 1;
    }
    deadlines_.disarm(connection);
    if (!command_kind(r.body)) {
        return static_cast<int>(
            reply(connection, kBadRequest,
                  fmt::format("not a command frame: {} (only start-upload and stop-upload pass)",
                              to_hex(r.body.data(), r.body.size()))));
    }
    std::future<CommandQueue::Outcome> done = state_.commands.submit(r.body);
    if (done.wait_for(kCommandTimeout) != std::future_status::ready) {
        return static_cast<int>(
            reply(connection, kUnavailable, "the device did not take the command in time"));
    }
    const CommandQueue::Outcome outcome = done.get();
    if (!outcome.written) {
        return static_cast<int>(reply(connection, kUnavailable, outcome.reason));
    }
    MHD_Response* response = ::MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    return static_cast<int>(queue(connection, kNoContent, response));
}

}  // namespace orvex
