// The HTTP side of `orvex serve`: the page's files, its event stream and its commands, on
// libmicrohttpd's threads (one per connection). Nothing here touches the device; it meets the
// device loop only in the broadcast and the command queue.
//
// Anything that listens on loopback is reachable from every web page the user opens, so every
// request must name serve's own address in Host, once (no DNS rebinding), the event stream and
// the command route refuse other origins, a command must come from serve's own page with a
// content type that no page of another origin may send without asking first (and serve answers
// no such question), and every size, count and wait is bounded. A request refused for where it
// comes from is answered and its connection closed, so that a page of another site cannot keep
// connections for later requests. The page is told who caused its load (the navigation's
// Sec-Fetch-Site), so that it starts nothing by itself on a load that another site caused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serve_shared.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvex {

// A comment line on every event stream that had nothing else to send for this long, so that a
// page that vanished without closing its connection is noticed by the failing write.
constexpr auto kKeepalivePeriod = std::chrono::seconds(5);

// What the routes need to reach.
struct ServeState {
    Broadcast broadcast;
    CommandQueue commands;
    LineLog log;
    Broadcast::Event hello;  // the first event of every stream
};

// Closes connections that do not finish a request in time: a client that trickles its headers
// or its body, or sits idle between requests, would otherwise hold a connection for good. Also
// keeps count of the connections that asked serve by its own name, and makes room for new
// connections at the expense of those that did not.
class RequestDeadlines {
public:
    RequestDeadlines();
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;
    RequestDeadlines(RequestDeadlines&&) = delete;
    RequestDeadlines& operator=(RequestDeadlines&&) = delete;

    // A connection on socket `fd` opened, and closed (before its socket is closed).
    void open(const MHD_Connection* connection, int fd);
    void close(const MHD_Connection* connection);
    // Whether one more connection may open while `limit` are open: when they are, the oldest that
    // has not asked serve by name (a page of another site keeps its browser's connections busy
    // with such) is shut down to make room; when every one has, none may.
    bool make_room(std::size_t limit);
    // A request on an open connection named serve's own address: returns how many open
    // connections did, this one included.
    std::size_t admit(const MHD_Connection* connection);
    // An open connection must have its next answer under way by `timeout` from now.
    void arm(const MHD_Connection* connection, std::chrono::milliseconds timeout);
    // Its answer is under way: no deadline until it is armed again.
    void disarm(const MHD_Connection* connection);

private:
    void run();

    struct Entry {
        int fd = -1;
        std::optional<std::chrono::steady_clock::time_point> until;
        std::uint64_t order = 0;  // of opening
        bool admitted = false;
        bool evicted = false;  // shut down to make room, and closing
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const MHD_Connection*, Entry> entries_;
    std::size_t admitted_ = 0;
    std::uint64_t opened_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// serve's HTTP server on 127.0.0.1 and [::1]. Routes: the page's files from `page_dir` at /,
// GET /events, HEAD /events (whether a stream would be taken now) and POST /command; everything
// else is 404.
class HttpServer {
public:
    // Binds to 127.0.0.1:port (0 picks a free port) and [::1] at the same port, and starts
    // serving on threads that inherit the caller's signal mask. The page trusts localhost:port,
    // which may resolve to either address, so another program on [::1]:port is refused as a port
    // in use; a system without IPv6 loopback has no such address to fear and gets 127.0.0.1
    // alone. Throws Failure naming the reason, such as a port in use or a page folder that cannot
    // be resolved.
    HttpServer(ServeState& state, const std::string& page_dir, unsigned port);
    // Stops the server and waits for its threads; streams must have been ended first.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    HttpServer(HttpServer&&) = delete;
    HttpServer& operator=(HttpServer&&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // Ends the stream of a page that the broadcast cut off.
    void cut_off(Broadcast::PageId page);

    // For the callbacks of the server library only.
    struct Request;
    struct Access;
    int answer(const Access& access);
    bool room_for_connection();
    void connection_started(MHD_Connection* connection);
    void connection_closed(MHD_Connection* connection);
    void request_done(MHD_Connection* connection, Request* request);
    void stream_closed(Broadcast::PageId page);

private:
    struct Bound {
        FileDescriptor v4;
        FileDescriptor v6;  // not valid on a system without IPv6 loopback
        int port;
    };
    static Bound listen_local(unsigned port);
    HttpServer(ServeState& state, std::string root, Bound bound);
    void start(FileDescriptor listener, const std::string& address);

    int refuse_foreign(MHD_Connection* connection, const std::string& route,
                       const std::string& method);
    int serve_file(MHD_Connection* connection, const std::string& raw_path);
    int open_stream(MHD_Connection* connection);
    int stream_room(MHD_Connection* connection);
    int check_command(MHD_Connection* connection);
    int take_command(const Access& access, Request& request);

    ServeState& state_;
    std::string root_;                  // the page folder, every link in its path resolved
    std::vector<std::string> hosts_;    // the Host values that name this server
    std::vector<std::string> origins_;  // the origins of its own page
    int port_ = 0;
    RequestDeadlines deadlines_;
    std::mutex streams_mutex_;
    std::map<Broadcast::PageId, MHD_Connection*> streams_;  // the connection of each stream
    std::vector<MHD_Daemon*> daemons_;                      // one for each listening address
};

}  // namespace orvex
