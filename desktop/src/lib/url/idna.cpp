#include <memory>

#include <unicode/uidna.h>

#include "src/lib/url/code_points.h"
#include "src/lib/url/url.h"
#include "src/lib/url/utf8.h"

namespace kestrane::url {
namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaHandle = std::unique_ptr<UIDNA, UidnaCloser>;

// ICU always reports these; whether they count depends on CheckHyphens and VerifyDnsLength, which
// both follow beStrict.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// UTS #46 ToASCII with CheckBidi, CheckJoiners and nontransitional processing always on, and
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength set to `strict`.
std::optional<std::string> unicode_to_ascii(const std::string& domain, bool strict) {
  std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE;
  if (strict) {
    options |= UIDNA_USE_STD3_RULES;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UidnaHandle idna(uidna_openUTS46(options, &status));
  if (U_FAILURE(status)) {
    return std::nullopt;
  }

  const auto length = static_cast<int32_t>(domain.size());
  std::string out(domain.size() + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t written = uidna_nameToASCII_UTF8(idna.get(), domain.data(), length, out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(written), '\0');
    written = uidna_nameToASCII_UTF8(idna.get(), domain.data(), length, out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  const std::uint32_t ignored = strict ? 0 : (kHyphenErrors | kLengthErrors);
  if ((info.errors & ~ignored) != 0) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Whether a label of the dot-separated domain begins with "xn--" in any case: such a label claims
// to be Punycode and must decode to a valid label.
bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) {
      end = domain.size();
    }
    const std::string_view label = domain.substr(start, end - start);
    if (label.size() >= 4 && detail::to_ascii_lower(label[0]) == 'x' &&
        detail::to_ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-') {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::string text = detail::utf8_decode_lossy(domain);
  if (be_strict) {
    return unicode_to_ascii(text, true);
  }
  std::string result;
  if (is_ascii(text) && !has_ace_label(text)) {
    // An ASCII domain without Punycode labels comes out of UTS #46 lowercased and otherwise
    // unchanged.
    result = text;
    for (char& c : result) {
      c = detail::to_ascii_lower(c);
    }
  } else {
    std::optional<std::string> converted = unicode_to_ascii(text, false);
    if (!converted) {
      return std::nullopt;
    }
    result = std::move(*converted);
  }
  if (result.empty()) {
    return std::nullopt;
  }
  for (const char c : result) {
    if (detail::is_forbidden_domain_code_point(c)) {
      return std::nullopt;
    }
  }
  return result;
}

}  // namespace kestrane::url
