#pragma once

#include "remote/conn_limiter.hpp"
#include "remote/core.hpp"

#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace remote::server {

// Serves one admitted TCP connection as HTTP/1 with the phone routes until the
// client closes it, a request head times out, an answer is taken too slowly,
// "/ws" takes it over, a newcomer to a full server is given its place, or the
// core's shutdown signal fires. The guard is released when the HTTP service
// ends. The socket must already run on a strand of its own.
void serve_conn(
    boost::asio::ip::tcp::socket socket, boost::asio::ip::tcp::endpoint peer, std::shared_ptr<Core> core, ConnGuard guard);

}
