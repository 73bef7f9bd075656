/*
 * Builds .deb files byte by byte, so the tests need no packaging tools. Control text is wrapped as
 * a tar entry, the tar is closed and compressed, and the result becomes the second of three ar
 * members. make_deb gives the ordinary package for a version, while deb_with lets a test vary the
 * control text, its compression and its path inside the tar.
 */
#pragma once

// Debian packages made in memory: an ar archive of debian-binary, control.tar.{gz,xz} and a
// data member, in the layout dpkg-deb and CPack write.

#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrane::testing {

inline std::string control_text(const std::string& package, const std::string& version,
                                const std::string& architecture) {
  return "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + architecture +
         "\nMaintainer: Kestrane Desktop maintainers <desktop@kestrane.app>\n"
         "Description: Kestrane in the menu bar and the system tray\n"
         " Shows the Kestrane dashboard of a Home Assistant server in a tray panel.\n";
}

// One ustar entry of a regular file.
inline std::string tar_entry(const std::string& name, const std::string& contents) {
  // The header is one block of 512 bytes. It starts as zeros, so short or unset fields end in NUL.
  std::string header(512, '\0');
  // The name field holds 100 bytes, and a longer name is cut.
  std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  std::snprintf(header.data() + 100, 8, "%07o", 0644);
  std::snprintf(header.data() + 108, 8, "%07o", 0);
  std::snprintf(header.data() + 116, 8, "%07o", 0);
  // Eleven octal digits and a NUL fill the field: 10 bytes of contents give 00000000012.
  std::snprintf(header.data() + 124, 12, "%011zo", contents.size());
  std::snprintf(header.data() + 136, 12, "%011o", 0);
  header[156] = '0';
  // The literal is split so that \0 does not take the two zeros after it as further octal digits.
  std::memcpy(header.data() + 257,
              "ustar\0"
              "00",
              8);
  // The checksum counts its own field as eight spaces, so these go in before the sum is taken. A
  // field changed after this point would make the sum wrong.
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  // Plain char may be signed, and bytes above 127 would then lower the sum.
  for (const char c : header)
    sum += static_cast<unsigned char>(c);
  // Six digits and a NUL overwrite seven of the spaces; the eighth stays, as the format has it.
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  std::string padded = contents;
  // Rounds up to whole blocks: 1 byte becomes 512, 512 stays 512, and empty contents add nothing.
  padded.resize((contents.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

// Two zero blocks end a tar. Alone they are an empty archive, which deb_with uses as the data
// member.
inline std::string tar_end() {
  return std::string(1024, '\0');
}

inline std::string gzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // With room for the worst case, one deflate call with Z_FINISH takes the whole input; the string
  // is cut to the real length afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t written = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &written,
                              out.size()) != LZMA_OK)
    throw std::runtime_error("lzma_easy_buffer_encode");
  out.resize(written);
  return out;
}

inline std::string ar_member(const std::string& name, const std::string& data) {
  // The fields add up to 60 bytes (16+12+6+6+8+10+2). The 61st is for snprintf's NUL, which is not
  // copied into the member.
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0",
                "0", "100644", data.size());
  std::string member(header, 60);
  member += data;
  // Members start at even offsets. The padding newline is not counted in the size field.
  if (data.size() % 2)
    member += '\n';
  return member;
}

// Tests fill this by position, as in {text, "xz"}, so the order of the fields matters.
struct DebParts {
  std::string control;
  std::string compression = "gz";  // "gz", "xz" or "" for a plain control.tar
  std::string control_path = "./control";
};

inline std::string deb_with(const DebParts& parts) {
  // The control file comes second, so a reader has to step over another entry to find it.
  const std::string tar =
      tar_entry("./md5sums", "d41d8cd98f00b204e9800998ecf8427e  usr/bin/kestrane-desktop\n") +
      tar_entry(parts.control_path, parts.control) + tar_end();
  std::string control_member;
  if (parts.compression == "gz")
    control_member = ar_member("control.tar.gz", gzip(tar));
  else if (parts.compression == "xz")
    control_member = ar_member("control.tar.xz", xz(tar));
  else
    control_member = ar_member("control.tar", tar);
  return "!<arch>\n" + ar_member("debian-binary", "2.0\n") + control_member +
         ar_member("data.tar.gz", gzip(tar_end()));
}

// The package of `version` (Debian form) of this application for amd64.
inline std::string make_deb(const std::string& version) {
  return deb_with({control_text("kestrane-desktop", version, "amd64")});
}

}  // namespace kestrane::testing
