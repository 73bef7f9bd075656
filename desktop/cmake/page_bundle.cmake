# The page bundle: every file of a page folder, Brotli-compressed into constant data.
add_executable(page_bundle_gen tools/page_bundle_gen.cpp)
target_compile_options(page_bundle_gen PRIVATE ${KESTRANE_WARNINGS})
target_link_libraries(page_bundle_gen PRIVATE PkgConfig::BROTLI)

# kestrane_page_bundle(<target> <page folder>): an object library holding the folder's bundle.
function(kestrane_page_bundle target page_dir)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${page_dir}/*)
  set(output ${GENERATED_DIR}/${target}_data.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND page_bundle_gen ${page_dir} ${output}
    DEPENDS page_bundle_gen ${page_files}
    COMMENT "Bundling ${page_dir}"
    VERBATIM)
  add_library(${target} OBJECT ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

kestrane_page_bundle(kestrane_pages ${KESTRANE_PAGE_DIR})
