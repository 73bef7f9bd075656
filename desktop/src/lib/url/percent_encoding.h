#pragma once

#include <string>
#include <string_view>

namespace kestrane::url::detail {

enum class EncodeSet {
  c0_control,  // controls and non-ASCII bytes; used for opaque hosts
  userinfo,    // additionally the delimiters that would end a username or password
};

// Encodes every byte of the UTF-8 input that belongs to the set as "%XX".
std::string percent_encode(std::string_view utf8, EncodeSet set);

// Turns "%XX" into the byte 0xXX; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace kestrane::url::detail
