#include "src/lib/url/utf8.h"

namespace kestrane::url::detail {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct LeadByte {
  int continuation_bytes;  // -1: not a valid first byte
  unsigned char lower;     // allowed range of the first continuation byte
  unsigned char upper;
};

// The narrowed ranges after E0, ED, F0 and F4 exclude overlong forms, surrogates and code points
// above U+10FFFF.
LeadByte classify(unsigned char byte) {
  if (byte >= 0xc2 && byte <= 0xdf) {
    return {1, 0x80, 0xbf};
  }
  if (byte >= 0xe0 && byte <= 0xef) {
    return {2, static_cast<unsigned char>(byte == 0xe0 ? 0xa0 : 0x80),
            static_cast<unsigned char>(byte == 0xed ? 0x9f : 0xbf)};
  }
  if (byte >= 0xf0 && byte <= 0xf4) {
    return {3, static_cast<unsigned char>(byte == 0xf0 ? 0x90 : 0x80),
            static_cast<unsigned char>(byte == 0xf4 ? 0x8f : 0xbf)};
  }
  return {-1, 0, 0};
}

}  // namespace

std::string utf8_decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (first < 0x80) {
      out += bytes[i++];
      continue;
    }
    const LeadByte lead = classify(first);
    if (lead.continuation_bytes < 0) {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    unsigned char lower = lead.lower;
    unsigned char upper = lead.upper;
    int seen = 0;
    while (seen < lead.continuation_bytes && end < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[end]);
      if (byte < lower || byte > upper) {
        break;
      }
      lower = 0x80;
      upper = 0xbf;
      ++end;
      ++seen;
    }
    if (seen == lead.continuation_bytes) {
      out += bytes.substr(i, end - i);
    } else {
      // The byte that broke the sequence is decoded afresh on the next round.
      out += kReplacementCharacter;
    }
    i = end;
  }
  return out;
}

}  // namespace kestrane::url::detail
