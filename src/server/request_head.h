// The fields of a parsed request header that the gate looks at.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "server/request_gate.h"

namespace tav::server {

// Views into `header`: valid while it lives.
RequestHead view_head(const boost::beast::http::request_header<>& header);

bool expects_continue(const boost::beast::http::request_header<>& header);

}  // namespace tav::server
