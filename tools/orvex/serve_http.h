// The HTTP side of `orvex serve`: the page's files, its event stream and its commands, on
// cpp-httplib's worker threads. Nothing here touches the device; it meets the device loop only
// in the broadcast and the command queue.
#pragma once

#include <string>

#include <httplib.h>

#include "serve_shared.h"

namespace orvex {

// A comment line on every event stream this often, so that a page that vanished without closing
// its connection is noticed by the failing write.
constexpr auto kKeepalivePeriod = std::chrono::seconds(5);

// What the routes need to reach.
struct ServeState {
    Broadcast broadcast;
    CommandQueue commands;
    LineLog log;
    Broadcast::Event hello;  // the first event of every stream
};

// Mounts `page_dir` at / and adds GET /events and POST /command; everything else is 404.
// Throws Failure when the folder cannot be mounted.
void add_routes(httplib::Server& server, ServeState& state, const std::string& page_dir);

// Binds to 127.0.0.1:port (0 picks a free port) and returns the port. Throws Failure naming the
// reason, such as a port in use.
int bind_local(httplib::Server& server, unsigned port);

}  // namespace orvex
