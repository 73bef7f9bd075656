/*
 * Looks up packed pages by key and decompresses them on demand; find keeps no decompressed copy,
 * so each call does the work again. The map holds views and pointers into the table given to the
 * constructor, which must therefore outlive the bundle.
 */
#include "shell/support/page_bundle.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace kestrane::shell {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder)
    return std::nullopt;
  std::string out;
  const uint8_t* next_in = data;
  size_t available_in = size;
  char buffer[16384];
  for (;;) {
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    size_t available_out = sizeof(buffer);
    // All input is offered at once and the decoder advances next_in, so looping only drains
    // output: a page of 40000 bytes arrives as 16384, 16384 and 7232.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(buffer, sizeof(buffer) - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
      continue;
    return std::nullopt;  // an error, or input that ends too early
  }
}

}  // namespace

PageBundle::PageBundle(std::span<const PackedPage> pages) {
  // emplace keeps the first page when a key occurs twice.
  for (const PackedPage& page : pages)
    pages_.emplace(page.key, &page);
}

std::optional<Page> PageBundle::find(std::string_view key) const {
  const auto it = pages_.find(key);
  if (it == pages_.end())
    return std::nullopt;
  auto bytes = decompress(it->second->data, it->second->size);
  // To the caller, an entry that fails to decompress looks like an unknown key.
  if (!bytes)
    return std::nullopt;
  return Page{std::move(*bytes), it->second->content_type};
}

}  // namespace kestrane::shell
