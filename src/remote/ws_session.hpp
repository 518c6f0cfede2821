#pragma once

#include "remote/conn_limiter.hpp"
#include "remote/core.hpp"

#include <utility>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>

namespace remote::server {

// The WebSocket session of one phone, from the upgrade of a "/ws" request
// whose Origin and Host were checked: hello, login, registration, then the
// relay of frames until the phone, the console or the server ends it. The
// connection keeps its place in the connection limiter until its login ends;
// until then a newcomer to a full server may take that place and close it.
// Runs on the stream's strand; returns at once.
void run_socket(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> request,
    std::shared_ptr<Core> core, IpAddress peer, std::optional<ConnGuard> guard);

}
