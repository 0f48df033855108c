#include "HttpdRequest.h"

#include "nglUtf8.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qb {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

void HttpdCleanTarget(std::string_view target, std::string& path, std::string& query, bool& hasQuery) {
  const std::size_t mark = target.find('?');
  hasQuery = mark != std::string_view::npos;
  query.assign(hasQuery ? target.substr(mark + 1) : std::string_view());
  const std::string_view raw = target.substr(0, mark);

  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    int hi, lo;
    if (raw[i] == '%' && i + 2 < raw.size() && (hi = HexValue(raw[i + 1])) >= 0 &&
        (lo = HexValue(raw[i + 2])) >= 0) {
      decoded.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      decoded.push_back(raw[i]);
    }
  }

  // Dropping the runs after each separator leaves no segment that begins with "." (so none is "..")
  // and no two separators in a row: the caller confines requests to its folders on that.
  path.clear();
  path.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    path.push_back(c);
    if (IsSeparator(c)) {
      while (i + 1 < decoded.size() && (decoded[i + 1] == '.' || IsSeparator(decoded[i + 1]))) ++i;
    }
  }
}

bool HttpdIsServablePath(std::string_view path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string_view::npos && nglIsUtf8(path);
}

HttpdRequestReader::HttpdRequestReader() {
  header_limit(static_cast<std::uint32_t>(HttpdBufferSize));
  // Uploads may be of any size: the handler takes the body in pieces.
  body_limit(std::numeric_limits<std::uint64_t>::max());
  eager(false);
}

std::size_t HttpdRequestReader::ReceiveRoom() const {
  if (mMessageDone || mFailure != Failure::None) return 0;
  return mDirect ? sizeof mIn - mInLength : sizeof mRaw - mRawEnd;
}

void HttpdRequestReader::Received(std::size_t n) {
  if (!mDirect) {
    mRawEnd += n;
    Parse();
    return;
  }
  TakeDirectBody(n);
}

void HttpdRequestReader::TakeDirectBody(std::size_t n) {
  // Bytes past the body's end came in the same read: they belong to no request and are dropped.
  const std::size_t body = std::size_t(std::min<uint64_t>(n, mBodyLeft));
  mInLength += static_cast<uint32_t>(body);
  mBodyLeft -= body;
  if (body < n) mExtraAfterMessage = true;
  if (mBodyLeft == 0) mMessageDone = true;
}

void HttpdRequestReader::BeginDirectBody() {
  mDirect = true;
  mBodyLeft = *content_length();
  // The body's first bytes came with the head: moved once (the input is still empty, and the raw
  // buffer is no larger), and whatever follows the body dropped.
  const std::size_t waiting = mRawEnd - mRawBegin;
  std::memcpy(mIn + mInLength, mRaw + mRawBegin, std::min(waiting, sizeof mIn - mInLength));
  TakeDirectBody(waiting);
  mRawBegin = mRawEnd = 0;
}

void HttpdRequestReader::Parse() {
  namespace http = boost::beast::http;
  while (!mMessageDone && mFailure == Failure::None && mRawBegin < mRawEnd) {
    if (mHeadDone && InputFull()) break;  // the handler must consume first
    boost::beast::error_code ec;
    const bool headBefore = mHeadDone;
    const std::size_t used = put(boost::asio::const_buffer(mRaw + mRawBegin, mRawEnd - mRawBegin), ec);
    mRawBegin += used;
    // Beast may take the request line and whole fields before the head is complete, and limits
    // each part on its own: the kit's limit is the whole head.
    if (!headBefore) {
      mHeadBytes += used;
      if ((mHeadDone && mHeadBytes > HttpdBufferSize) ||
          (!mHeadDone && ec == http::error::need_more && mHeadBytes + (mRawEnd - mRawBegin) >= HttpdBufferSize)) {
        mFailure = Failure::HeadTooLarge;
        break;
      }
    }
    if (ec == http::error::need_more) break;
    if (ec) {
      mFailure = (ec == http::error::header_limit) ? Failure::HeadTooLarge : Failure::BadRequest;
      break;
    }
    if (is_done()) mMessageDone = true;
    if (!headBefore && mHeadDone && !mMessageDone && !chunked() && content_length()) {
      BeginDirectBody();
      return;
    }
    if (used == 0 && !mMessageDone) break;
  }
  if (mMessageDone && mRawBegin < mRawEnd) mExtraAfterMessage = true;
  if (mMessageDone || mFailure != Failure::None || mRawBegin == mRawEnd) {
    mRawBegin = mRawEnd = 0;
  } else if (mRawBegin > 0) {
    std::memmove(mRaw, mRaw + mRawBegin, mRawEnd - mRawBegin);
    mRawEnd -= mRawBegin;
    mRawBegin = 0;
  }
  // A full raw buffer that the parser cannot move on: a head, chunk line or trailer too long.
  if (mFailure == Failure::None && !mMessageDone && mRawEnd == sizeof mRaw && !(mHeadDone && InputFull()))
    mFailure = mHeadDone ? Failure::BadRequest : Failure::HeadTooLarge;
}

const char* HttpdRequestReader::Header(std::string_view name) const {
  for (const auto& f : mFields)
    if (SameTextNoCase(f.first, name)) return f.second.c_str();
  return nullptr;
}

bool HttpdRequestReader::ExpectsContinue() const {
  if (mVersion < 11) return false;
  const char* value = Header("Expect");
  return value && SameTextNoCase(value, "100-continue");
}

void HttpdRequestReader::Consume(uint32_t n) {
  if (n > mInLength) n = mInLength;
  if (n == 0) return;
  // The handler usually takes all it is given: then nothing moves.
  std::memmove(mIn, mIn + n, mInLength - n);
  mInLength -= n;
  if (!mDirect) Parse();
}

void HttpdRequestReader::on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                                         boost::beast::string_view target, int version,
                                         boost::beast::error_code&) {
  mVersion = version;
  mMethod.assign(method.data(), method.size());
  mTarget.assign(target.data(), target.size());
}

void HttpdRequestReader::on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) {
  ec = boost::beast::http::error::bad_version;
}

void HttpdRequestReader::on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                                       boost::beast::string_view value, boost::beast::error_code&) {
  mFields.emplace_back(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
}

void HttpdRequestReader::on_header_impl(boost::beast::error_code&) { mHeadDone = true; }

void HttpdRequestReader::on_body_init_impl(boost::optional<std::uint64_t> const&, boost::beast::error_code&) {}

std::size_t HttpdRequestReader::TakeBody(boost::beast::string_view body) {
  const std::size_t n = std::min<std::size_t>(body.size(), sizeof mIn - mInLength);
  std::memcpy(mIn + mInLength, body.data(), n);
  mInLength += static_cast<uint32_t>(n);
  return n;
}

std::size_t HttpdRequestReader::on_body_impl(boost::beast::string_view body, boost::beast::error_code&) {
  return TakeBody(body);
}

void HttpdRequestReader::on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                                              boost::beast::error_code&) {}

std::size_t HttpdRequestReader::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                                   boost::beast::error_code&) {
  return TakeBody(body);
}

void HttpdRequestReader::on_finish_impl(boost::beast::error_code&) {}

}  // namespace qb
