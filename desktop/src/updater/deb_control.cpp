/*
 * Reads package name, version and architecture from a Debian package held in memory, without
 * unpacking it to disk. The data passes through nested layers: the ar archive, its control
 * archive, the decompressed tar, the control file and finally its fields. The inner layers work on
 * views into the buffer above them, so that buffer has to outlive them; the resulting DebControl
 * owns its strings. Sizes read from the package are compared with the bytes that remain before
 * they are used, and a failure at any layer becomes a text that read_deb_control prefixes.
 */
#include "src/updater/deb_control.h"

#include <algorithm>
#include <charconv>
#include <expected>
#include <optional>
#include <string_view>

#include "shell/outcome.h"
#include "src/updater/decompress.h"

namespace kestrane::updater {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A control archive holds a few small files; far more is no package of ours.
constexpr std::size_t kMaxControlTar = 4 << 20;
// Lower than the bound for the whole tar, so control_in_tar checks it separately.
constexpr std::size_t kMaxControlFile = 1 << 20;
// Of these 60 bytes, the name takes 0 to 15, the size 48 to 57 and the end mark 58 and 59.
constexpr std::size_t kArHeader = 60;
// Tar headers fill one block, and file contents are padded to whole blocks.
constexpr std::size_t kTarBlock = 512;

std::unexpected<std::string> failed(std::string why) {
  return std::unexpected(std::move(why));
}

// Makes no copy; the bytes have to outlive the view.
std::string_view text_of(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Padding at the end may be spaces or zero bytes; at the front only spaces are dropped.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return s;
}

// Accepts a field only if all of it is a number after trimming: "0000644" in base 8 gives 420,
// while "12a", a sign, an empty field or a value beyond 64 bits gives nullopt.
std::optional<std::uint64_t> number(std::string_view digits, int base) {
  digits = trimmed(digits);
  if (digits.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

// Both parts are views into the archive, so a Member is cheap to copy but does not keep the data
// alive.
struct Member {
  std::string_view name;
  Bytes data;
};

// Hands the members of an ar archive to `visit` in order, until it returns false.
template <typename Visit>
shell::Outcome each_ar_member(Bytes archive, Visit&& visit) {
  constexpr std::string_view kMagic = "!<arch>\n";
  if (!text_of(archive).starts_with(kMagic))
    return failed("it is not an ar archive");
  std::size_t at = kMagic.size();
  while (at < archive.size()) {
    if (archive.size() - at < kArHeader)
      return failed("an archive member's header is cut short");
    const auto header = text_of(archive.subspan(at, kArHeader));
    if (header.substr(58, 2) != "`\n")
      return failed("an archive member's header is damaged");
    const auto size = number(header.substr(48, 10), 10);
    at += kArHeader;
    // Comparing with what is left, instead of adding to the position, keeps a huge size from
    // wrapping around.
    if (!size || *size > archive.size() - at)
      return failed("an archive member's size is wrong");
    auto name = trimmed(header.substr(0, 16));
    // Some ar writers end a name with '/', so "control.tar.gz/" and "control.tar.gz" are treated
    // alike.
    if (name.ends_with('/'))
      name.remove_suffix(1);
    // Stopping early is a success, and the members after this one are not examined.
    if (!visit(Member{name, archive.subspan(at, static_cast<std::size_t>(*size))}))
      return {};
    at += static_cast<std::size_t>(*size);
    // Data from 68 with a size of 5 ends at 73, so the next header is at 74. If the final padding
    // byte is absent, the position passes the end by one and the loop stops.
    at += at % 2;  // members start at even offsets
  }
  return {};
}

// The contents of ./control in a tar archive.
std::expected<std::string_view, std::string> control_in_tar(Bytes tar) {
  std::size_t at = 0;
  // The position stays within the tar, because each advance below is checked first; otherwise this
  // subtraction would wrap.
  while (tar.size() - at >= kTarBlock) {
    const auto header = text_of(tar.subspan(at, kTarBlock));
    // A block of zeros marks the end of a tar archive.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; }))
      break;
    const auto size = number(header.substr(124, 12), 8);
    if (!size)
      return failed("a file's size in the control archive is damaged");
    at += kTarBlock;
    if (*size > tar.size() - at)
      return failed("a file in the control archive is cut short");
    const auto name_field = header.substr(0, 100);
    // A name of the full 100 characters has no zero byte; find then gives npos and the whole field
    // is taken.
    const auto name = name_field.substr(0, name_field.find('\0'));
    const char type = header[156];
    // Older tar files mark a regular file with a zero byte instead of '0'. Links and directories
    // named control are passed over.
    const bool regular = type == '0' || type == '\0';
    // A prefix field (ustar) would make another path out of the same name.
    const bool prefixed = header.substr(257, 5) == "ustar" && header[345] != '\0';
    if (regular && !prefixed && (name == "./control" || name == "control")) {
      if (*size > kMaxControlFile)
        return failed("the control file is too large");
      // The result points into the tar, so the caller has to keep that buffer.
      return text_of(tar.subspan(at, static_cast<std::size_t>(*size)));
    }
    // Rounds up to whole blocks: 512 stays 512, and 513 becomes 1024. The size was already found
    // to fit the tar, so adding 511 cannot overflow.
    const auto padded = (*size + kTarBlock - 1) / kTarBlock * kTarBlock;
    if (padded > tar.size() - at)
      return failed("a file in the control archive is cut short");
    at += static_cast<std::size_t>(padded);
  }
  return failed("the control archive has no control file");
}

bool field_is(std::string_view name, std::string_view wanted) {
  // The lengths have to be compared first, since std::equal reads as many characters from wanted
  // as name has.
  return name.size() == wanted.size() &&
         std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

// Fields other than the three wanted ones are skipped, but their lines still need a ':'. An empty
// line does not end the reading, so a wanted field repeated in a later paragraph is refused as a
// duplicate.
std::expected<DebControl, std::string> parse_control_fields(std::string_view text) {
  DebControl control;
  struct Wanted {
    std::string_view name;
    std::string* value;
    bool seen = false;
  };
  Wanted wanted[] = {{"Package", &control.package},
                     {"Version", &control.version},
                     {"Architecture", &control.architecture}};
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A last line without a newline takes all the remaining text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ' ' || line.front() == '\t')
      continue;  // a continuation of a field we do not read, or the paragraph's end
    // The first ':' separates name and value, so a version such as "1:2.0-1" keeps its own colon.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
      return failed("the control file has a line that is no field");
    const auto name = line.substr(0, colon);
    for (auto& w : wanted) {
      if (!field_is(name, w.name))
        continue;
      if (w.seen)
        return failed("the control file names `" + std::string(w.name) + "` twice");
      w.seen = true;
      auto value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() &&
             (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
      *w.value = std::string(value);
    }
  }
  for (const auto& w : wanted) {
    // A field that is present but empty is refused like a missing one.
    if (!w.seen || w.value->empty())
      return failed("the control file has no `" + std::string(w.name) + "`");
  }
  return control;
}

std::expected<DebControl, std::string> read_deb_control(Bytes deb) {
  std::optional<Member> control_tar;
  bool format_seen = false;
  // The visitor can only say whether to go on, so its reason for stopping is carried out through
  // this variable.
  std::optional<std::string> wrong;
  int index = 0;
  const auto walked = each_ar_member(deb, [&](const Member& member) {
    const int position = index++;
    if (position == 0) {
      // The format member comes first; "2.x" is the only format there is.
      if (member.name != "debian-binary" || !text_of(member.data).starts_with("2.")) {
        wrong = "it has no `debian-binary` member of format 2";
        return false;
      }
      format_seen = true;
      return true;
    }
    if (member.name.starts_with("control.tar")) {
      control_tar = member;
      // Ends the walk here, so the package's data archive after it is not looked at.
      return false;
    }
    return true;
  });
  const auto refused = [](const std::string& why) {
    return failed("the package is not a Debian package: " + why);
  };
  if (!walked)
    return refused(walked.error());
  if (wrong)
    return refused(*wrong);
  // Reached when the archive consists of its magic text alone, so the visitor did not run.
  if (!format_seen)
    return refused("it is empty");
  if (!control_tar)
    return refused("it has no control archive");

  Compression compression = Compression::none;
  if (control_tar->name == "control.tar.gz") {
    compression = Compression::gzip;
  } else if (control_tar->name == "control.tar.xz") {
    compression = Compression::xz;
  } else if (control_tar->name != "control.tar") {
    // The visitor accepts any name that begins with "control.tar"; one such as "control.tar.zst"
    // is turned away here.
    return refused("its control archive `" + std::string(control_tar->name) +
                   "` is in a compression this program does not read");
  }
  // The limit bounds the decompressed size, which a small compressed member could otherwise make
  // very large.
  auto tar = decompress(compression, control_tar->data, kMaxControlTar);
  if (!tar)
    return refused("its control archive cannot be read: " + tar.error());
  auto control = control_in_tar(*tar);
  if (!control)
    return refused(control.error());
  auto fields = parse_control_fields(*control);
  if (!fields)
    return refused(fields.error());
  return fields;
}

}  // namespace kestrane::updater
