#include "src/updater/decompress.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace kestrane::updater {
namespace {

using Result = std::expected<std::vector<std::uint8_t>, std::string>;

constexpr std::size_t kStep = 64 * 1024;
// Enough for any preset xz offers (-9 decodes in 65 MiB); more is not a package of ours.
constexpr std::uint64_t kXzMemoryLimit = std::uint64_t{128} << 20;

struct ZStreamEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};
struct LzmaEnd {
  void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

std::unexpected<std::string> failed(std::string why) {
  return std::unexpected(std::move(why));
}

std::unexpected<std::string> too_large(std::size_t max_output) {
  return failed("it expands to more than " + std::to_string(max_output) + " bytes");
}

enum class Progress { more, ended };
using StepResult = std::expected<Progress, std::string>;

// Runs a decoder step by step, each step into the next stretch of one growing buffer, until it
// ends, fails, or passes max_output. `decode(out, room, left)` writes at most `room` bytes at
// `out` and sets `left` to the room it did not fill.
template <typename Decode>
Result decode_bounded(std::size_t max_output, Decode decode) {
  std::vector<std::uint8_t> out;
  for (;;) {
    const std::size_t used = out.size();
    // One byte past the limit tells a stream that ends there from one that goes on.
    const std::size_t room = std::min(kStep, max_output + 1 - used);
    out.resize(used + room);
    std::size_t left = room;
    const StepResult step = decode(out.data() + used, room, left);
    out.resize(used + room - left);
    if (out.size() > max_output)
      return too_large(max_output);
    if (!step)
      return failed(step.error());
    if (*step == Progress::ended)
      return out;
  }
}

Result gunzip(std::span<const std::uint8_t> in, std::size_t max_output) {
  if (in.size() > UINT32_MAX)
    return failed("the gzip data is too large");
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, checked.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return failed("the gzip decoder cannot start");
  std::unique_ptr<z_stream, ZStreamEnd> ending(&stream);
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  return decode_bounded(
      max_output, [&stream](std::uint8_t* out, std::size_t room, std::size_t& left) -> StepResult {
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        left = stream.avail_out;
        if (status == Z_STREAM_END)
          return Progress::ended;
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
          return failed("the gzip data ends early");
        if (status != Z_OK && status != Z_BUF_ERROR)
          return failed("the gzip data is damaged");
        return Progress::more;
      });
}

Result unxz(std::span<const std::uint8_t> in, std::size_t max_output) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kXzMemoryLimit, 0) != LZMA_OK)
    return failed("the xz decoder cannot start");
  std::unique_ptr<lzma_stream, LzmaEnd> ending(&stream);
  stream.next_in = in.data();
  stream.avail_in = in.size();
  return decode_bounded(
      max_output, [&stream](std::uint8_t* out, std::size_t room, std::size_t& left) -> StepResult {
        stream.next_out = out;
        stream.avail_out = room;
        const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
        left = stream.avail_out;
        if (status == LZMA_STREAM_END)
          return Progress::ended;
        if (status == LZMA_MEMLIMIT_ERROR)
          return failed("the xz data needs too much memory to decode");
        if (status == LZMA_BUF_ERROR)
          return failed("the xz data ends early");
        if (status != LZMA_OK)
          return failed("the xz data is damaged");
        return Progress::more;
      });
}

}  // namespace

Result decompress(Compression compression, std::span<const std::uint8_t> in,
                  std::size_t max_output) {
  switch (compression) {
    case Compression::none:
      if (in.size() > max_output)
        return too_large(max_output);
      return std::vector<std::uint8_t>(in.begin(), in.end());
    case Compression::gzip:
      return gunzip(in, max_output);
    case Compression::xz:
      return unxz(in, max_output);
  }
  return failed("unknown compression");
}

}  // namespace kestrane::updater
