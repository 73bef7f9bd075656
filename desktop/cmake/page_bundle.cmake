# The page bundle: every file of the page folder, Brotli-compressed into constant data.
add_executable(page_bundle_gen tools/page_bundle_gen.cpp)
target_compile_options(page_bundle_gen PRIVATE ${KESTRANE_WARNINGS})
target_link_libraries(page_bundle_gen PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE PAGE_FILES CONFIGURE_DEPENDS ${KESTRANE_PAGE_DIR}/*)
set(PAGE_BUNDLE_CPP ${GENERATED_DIR}/page_bundle_data.cpp)
add_custom_command(
  OUTPUT ${PAGE_BUNDLE_CPP}
  COMMAND page_bundle_gen ${KESTRANE_PAGE_DIR} ${PAGE_BUNDLE_CPP}
  DEPENDS page_bundle_gen ${PAGE_FILES}
  COMMENT "Bundling pages"
  VERBATIM)
