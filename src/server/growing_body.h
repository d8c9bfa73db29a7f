// A request body held in a string that grows as bytes arrive.
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

namespace tav::server {

// Unlike the library's string body, nothing is reserved from the announced Content-Length: a
// header that claims a huge body costs nothing until the bytes actually come. Once an eighth
// of the announced length has come, the rest is reserved in one step: the string does not pass
// through every doubling on its way (each left to the allocator as a hole of its own), and a
// body that arrives whole is held in no more than its own size.
struct GrowingBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  // The capacity that `body` has once `incoming` more bytes are in.
  static std::size_t capacity_after(const value_type& body, std::size_t incoming,
                                    const boost::optional<std::uint64_t>& announced) {
    const std::size_t needed = body.size() + incoming;
    if (needed <= body.capacity()) return body.capacity();
    std::uint64_t grown = std::max<std::uint64_t>(needed, std::uint64_t{body.capacity()} * 2);
    if (announced && *announced >= needed) {
      grown = *announced / 8 <= needed ? *announced : std::min(grown, *announced);
    }
    return static_cast<std::size_t>(grown);
  }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      announced_ = length;
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t capacity =
          capacity_after(body_, boost::asio::buffer_size(buffers), announced_);
      if (capacity > body_.capacity()) body_.reserve(capacity);
      std::size_t n = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers); ++it) {
        const boost::asio::const_buffer b = *it;
        body_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
    boost::optional<std::uint64_t> announced_;
  };
};

}  // namespace tav::server
