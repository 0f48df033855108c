#pragma once
// The socket-free half of the web-server kit: the request reader (Beast's parser over a raw receive
// buffer for the head, the 16384-byte input buffer the handler sees for the body) and the cleaning
// of request paths. Kept apart from the sockets so that the fuzzer drives exactly this code.
#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpd.h"

namespace qb {

// Splits a request target into the cleaned path and the query: cut at the first "?", decode every
// "%" followed by two hexadecimal digits (any other "%" stays), then drop every run of ".", "/" and
// "\" that follows a "/" or a "\". The query is the raw text after the "?"; hasQuery tells whether
// there was a "?" at all.
void HttpdCleanTarget(std::string_view target, std::string& path, std::string& query, bool& hasQuery);

// A cleaned path the handler may see: it begins with "/", holds no NUL and is well-formed UTF-8.
bool HttpdIsServablePath(std::string_view path);

// Reads one request: the head through Beast's parser, then the body into the input buffer. A body
// of known length is received straight into the input buffer's free room (the bytes that came with
// the head are moved there once); a chunked one goes through the parser, which strips its framing.
class HttpdRequestReader : private boost::beast::http::basic_parser<true> {
 public:
  enum class Failure { None, BadRequest, HeadTooLarge };

  HttpdRequestReader();

  // Where the next bytes from the client go, and how many fit: the raw buffer while the head or a
  // chunked body is parsed, the input buffer's free room for a body of known length; 0 once the
  // request is whole or broken, or while the body waits for the handler to consume.
  char* ReceiveSpace() { return mDirect ? mIn + mInLength : mRaw + mRawEnd; }
  std::size_t ReceiveRoom() const;
  // `n` more bytes arrived at ReceiveSpace().
  void Received(std::size_t n);
  // Moves buffered raw bytes on; call after the handler consumed body bytes.
  void Parse();

  Failure GetFailure() const { return mFailure; }
  bool HeadDone() const { return mHeadDone; }
  bool MessageDone() const { return mMessageDone; }
  // Bytes came after the end of the request (a pipelined request or junk); they are dropped.
  bool ExtraAfterMessage() const { return mExtraAfterMessage; }

  const std::string& Method() const { return mMethod; }
  const std::string& Target() const { return mTarget; }
  // The value of the first header of that name, compared without case; null when missing.
  const char* Header(std::string_view name) const;
  // An HTTP/1.1 request whose client waits for "100 Continue" before it sends its body.
  bool ExpectsContinue() const;

  // Body bytes handed to the handler, not yet consumed.
  const char* InData() const { return mIn; }
  uint32_t InLength() const { return mInLength; }
  bool InputFull() const { return mInLength == sizeof mIn; }
  void Consume(uint32_t n);

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version,
                       boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) override;
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(boost::optional<std::uint64_t> const&, boost::beast::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code& ec) override;

  std::size_t TakeBody(boost::beast::string_view body);
  // After the head: a body of known length is read straight into the input buffer from now on.
  void BeginDirectBody();
  // `n` bytes stand at the end of the input buffer: the body's share of them joins the input.
  void TakeDirectBody(std::size_t n);

  char mRaw[HttpdBufferSize];
  std::size_t mRawBegin = 0;
  std::size_t mRawEnd = 0;
  std::size_t mHeadBytes = 0;
  char mIn[HttpdBufferSize];
  uint32_t mInLength = 0;
  Failure mFailure = Failure::None;
  bool mHeadDone = false;
  bool mMessageDone = false;
  bool mExtraAfterMessage = false;
  bool mDirect = false;      // the body goes straight into the input buffer
  uint64_t mBodyLeft = 0;    // of a body read straight in
  int mVersion = 0;
  std::string mMethod;
  std::string mTarget;
  std::vector<std::pair<std::string, std::string>> mFields;
};

}  // namespace qb
