/*
 * Converts between the text of an IPv6 address and its eight 16-bit pieces. Ipv6Parser writes
 * pieces from the front while compress_ remembers where "::" stood, and run finally shifts the
 * pieces after it to the end. serialize_ipv6 chooses its own place for "::", so different
 * spellings of an address come out alike: "0:0::1" is written back as "::1".
 */
#include "src/lib/url/ipv6.h"

#include <utility>

#include "src/lib/url/code_points.h"

namespace kestrane::url::detail {
namespace {

class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> run() {
    if (peek() == ':') {
      if (peek(1) != ':') {
        return std::nullopt;
      }
      pointer_ += 2;
      // "::" takes up a piece of its own, so it stands for at least one zero and cannot be added
      // to eight written pieces.
      ++piece_index_;
      compress_ = piece_index_;
    }
    while (!at_end()) {
      if (piece_index_ == 8) {
        return std::nullopt;
      }
      if (peek() == ':') {
        if (compress_) {
          return std::nullopt;
        }
        ++pointer_;
        ++piece_index_;
        compress_ = piece_index_;
        continue;
      }
      unsigned value = 0;
      std::size_t length = 0;
      // A fifth digit is left unread and then fails below, being neither ':' nor the end.
      while (length < 4 && !at_end() && is_ascii_hex_digit(peek())) {
        value = value * 0x10 + static_cast<unsigned>(hex_value(peek()));
        ++pointer_;
        ++length;
      }
      if (peek() == '.') {
        if (length == 0) {
          return std::nullopt;
        }
        // The digits were read as hex but belong to the first decimal number, so they are read
        // again. The dotted part fills two pieces, hence at most six before it.
        pointer_ -= length;
        if (piece_index_ > 6 || !parse_embedded_ipv4()) {
          return std::nullopt;
        }
        break;
      }
      if (peek() == ':') {
        ++pointer_;
        // Rejects a single colon at the end: "1:" fails, while "1::" still has its second colon to
        // read.
        if (at_end()) {
          return std::nullopt;
        }
      } else if (!at_end()) {
        return std::nullopt;
      }
      address_[piece_index_] = static_cast<std::uint16_t>(value);
      ++piece_index_;
    }
    if (compress_) {
      // Moves the pieces after "::" to the end of the address; zeros fill the gap.
      std::size_t swaps = piece_index_ - *compress_;
      // For "1::2:3", compress_ is 2 and swaps is 2: the 3 moves from index 3 to 7, then the 2
      // from index 2 to 6. Going backwards keeps overlapping moves correct.
      std::size_t index = 7;
      while (index != 0 && swaps > 0) {
        std::swap(address_[index], address_[*compress_ + swaps - 1]);
        --index;
        --swaps;
      }
    } else if (piece_index_ != 8) {
      return std::nullopt;
    }
    return address_;
  }

 private:
  bool at_end() const { return pointer_ >= input_.size(); }
  // Past the end this gives '\0', which matches no character tested for, so callers may look ahead
  // freely.
  char peek(std::size_t ahead = 0) const {
    return pointer_ + ahead < input_.size() ? input_[pointer_ + ahead] : '\0';
  }

  // Fills the last two pieces from "a.b.c.d"; each number is decimal without leading zeros.
  bool parse_embedded_ipv4() {
    int numbers_seen = 0;
    while (!at_end()) {
      if (numbers_seen > 0) {
        if (peek() != '.' || numbers_seen >= 4) {
          return false;
        }
        ++pointer_;
      }
      if (at_end() || !is_ascii_digit(peek())) {
        return false;
      }
      std::optional<unsigned> ipv4_piece;
      while (!at_end() && is_ascii_digit(peek())) {
        const auto number = static_cast<unsigned>(peek() - '0');
        if (!ipv4_piece) {
          ipv4_piece = number;
        } else if (*ipv4_piece == 0) {
          return false;
        } else {
          ipv4_piece = *ipv4_piece * 10 + number;
        }
        // Checked after each digit, so the value never exceeds 2559 and cannot overflow.
        if (*ipv4_piece > 255) {
          return false;
        }
        ++pointer_;
      }
      // Two numbers share a piece: "1.2" gives 1, then 1 * 256 + 2 = 0x0102.
      address_[piece_index_] =
          static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + *ipv4_piece);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) {
        ++piece_index_;
      }
    }
    return numbers_seen == 4;
  }

  std::string_view input_;
  std::size_t pointer_ = 0;
  Ipv6Address address_{};
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
};

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  return Ipv6Parser(input).run();
}

std::string serialize_ipv6(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero uncompressed, and the strict comparison below keeps the first
  // of equal runs: 1,0,0,2,0,0,3,4 becomes "1::2:0:0:3:4".
  std::size_t longest_run = 1;
  for (std::size_t start = 0; start < address.size();) {
    if (address[start] != 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < address.size() && address[end] == 0) {
      ++end;
    }
    if (end - start > longest_run) {
      longest_run = end - start;
      compress = start;
    }
    start = end;
  }

  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t index = 0; index < address.size(); ++index) {
    if (ignore_zero && address[index] == 0) {
      continue;
    }
    ignore_zero = false;
    if (compress == index) {
      // The piece before has already written one ':'; at index 0 there is none, so both are added.
      out += index == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    for (unsigned value = address[index]; value != 0; value >>= 4) {
      piece.insert(piece.begin(), kHexDigits[value & 0xf]);
    }
    out += piece.empty() ? "0" : piece;
    if (index != 7) {
      out += ':';
    }
  }
  return out;
}

}  // namespace kestrane::url::detail
