/*
 * Checks a date-time in one pass from left to right and reports only the first problem. A small
 * reader consumes the text and remembers its first error, and each step runs only if the one
 * before it succeeded. The ranges of the fields are tested last, after the whole text has proved
 * to have the right shape.
 */
#include "src/updater/rfc3339.h"

namespace kestrane::updater {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly `digits` decimal digits.
  std::optional<int> number(std::size_t digits) {
    // The length is tested first, so "20x" read as four digits is a premature end, not an invalid
    // character.
    if (text_.size() < digits)
      return fail("premature end of input");
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9')
        return fail("input contains invalid characters");
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(digits);
    return value;
  }

  bool expect(std::string_view one_of) {
    if (text_.empty()) {
      fail("premature end of input");
      return false;
    }
    if (one_of.find(text_.front()) == std::string_view::npos) {
      fail("input contains invalid characters");
      return false;
    }
    text_.remove_prefix(1);
    return true;
  }

  bool next_is(char c) const { return !text_.empty() && text_.front() == c; }
  void skip_digits() {
    while (!text_.empty() && text_.front() >= '0' && text_.front() <= '9')
      text_.remove_prefix(1);
  }
  bool at_end() const { return text_.empty(); }
  // Keeps the first message only. It returns an empty optional so that number() can fail in one
  // statement.
  std::optional<int> fail(const char* message) {
    if (!error_)
      error_ = message;
    return std::nullopt;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::string_view text_;
  std::optional<std::string> error_;
};

// The month must be 1 to 12, since it indexes the table. February has 29 days in 2024 and 2000,
// but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The parser's message, or nothing for a date-time.
std::optional<std::string> first_error(std::string_view text) {
  Reader r(text);
  const auto year = r.number(4);
  const bool dash1 = year && r.expect("-");
  const auto month = dash1 ? r.number(2) : std::nullopt;
  const bool dash2 = month && r.expect("-");
  const auto day = dash2 ? r.number(2) : std::nullopt;
  const bool t = day && r.expect("Tt ");
  const auto hour = t ? r.number(2) : std::nullopt;
  const bool colon1 = hour && r.expect(":");
  const auto minute = colon1 ? r.number(2) : std::nullopt;
  const bool colon2 = minute && r.expect(":");
  const auto second = colon2 ? r.number(2) : std::nullopt;
  // A failure at any earlier step leaves every later field empty, so testing the last one covers
  // them all.
  if (!second)
    return r.error();
  if (r.next_is('.')) {
    r.expect(".");
    // The point needs at least one digit after it; further digits are skipped, whatever their
    // number.
    if (!r.number(1))
      return r.error();
    r.skip_digits();
  }
  int offset_hour = 0, offset_minute = 0;
  if (r.next_is('Z') || r.next_is('z')) {
    r.expect("Zz");
  } else {
    if (!r.expect("+-"))
      return r.error();
    const auto oh = r.number(2);
    if (!oh || !r.expect(":"))
      return r.error();
    const auto om = r.number(2);
    if (!om)
      return r.error();
    offset_hour = *oh;
    offset_minute = *om;
  }
  if (!r.at_end())
    return std::string("trailing input");
  // The month is tested before days_in_month() uses it. Second 60 is allowed for leap seconds, in
  // any minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 60 || offset_hour > 23 || offset_minute > 59) {
    return std::string("input is out of range");
  }
  return std::nullopt;
}

}  // namespace

shell::Outcome check_rfc3339(std::string_view text) {
  if (auto error = first_error(text))
    return std::unexpected(std::move(*error));
  return {};
}

}  // namespace kestrane::updater
