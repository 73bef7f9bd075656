# The page bundle: every file of a page folder, Brotli-compressed into constant data. The generator
# runs on the build machine: a cross build takes the one of a native build
# (KESTRANE_HOST_PAGE_BUNDLE_GEN).
if(CMAKE_CROSSCOMPILING)
  set(KESTRANE_HOST_PAGE_BUNDLE_GEN "" CACHE FILEPATH "page_bundle_gen of a native build")
  if(NOT EXISTS "${KESTRANE_HOST_PAGE_BUNDLE_GEN}")
    message(FATAL_ERROR "A cross build needs -DKESTRANE_HOST_PAGE_BUNDLE_GEN=<native build>/page_bundle_gen")
  endif()
  set(page_bundle_gen ${KESTRANE_HOST_PAGE_BUNDLE_GEN})
else()
  add_executable(page_bundle_gen tools/page_bundle_gen.cpp)
  target_compile_options(page_bundle_gen PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(page_bundle_gen PRIVATE PkgConfig::BROTLI)
  set(page_bundle_gen page_bundle_gen)
endif()

# kestrane_page_bundle(<target> <page folder>...): an object library holding the bundle of the
# folders; a file of a later folder replaces the file of the same name in an earlier one. A folder
# given as "prefix/=folder" is bundled under that key prefix.
function(kestrane_page_bundle target)
  set(page_files)
  foreach(page_spec ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" page_dir "${page_spec}")
    file(GLOB_RECURSE dir_files CONFIGURE_DEPENDS ${page_dir}/*)
    list(APPEND page_files ${dir_files})
  endforeach()
  set(output ${GENERATED_DIR}/${target}_data.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${page_bundle_gen} ${output} ${ARGN}
    DEPENDS ${page_bundle_gen} ${page_files}
    COMMENT "Bundling ${target}"
    VERBATIM)
  add_library(${target} OBJECT ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

kestrane_page_bundle(kestrane_pages ${KESTRANE_PAGE_DIR})
