# Program variants: the same objects linked with their own identity unit (version, installer
# kind, update endpoint and key; see src/lib/build_identity.h), so another version or the
# packaged program costs one small compile and a link, never a rebuild.
#
# kestrane_variant(<target>
#   [VERSION <semver>] [KIND <deb|unknown|...>]    defaults: KESTRANE_VERSION, unknown
#   [ENDPOINT <url>] [PUBKEY <base64>]             defaults: KESTRANE_UPDATE_ENDPOINT/_PUBKEY
#   [NO_UPDATES]           no update endpoint at all: the program checks nothing and says so
#   [SETTINGS <file>]      take the values at build time from this CMake script instead (it sets
#                          KESTRANE_IDENTITY_VERSION, _KIND, _ENDPOINT, _PUBKEY); scripts/release
#                          writes such a file
#   [PAGES <target>]       the page bundle, default kestrane_pages
#   [OUTPUT_DIRECTORY <dir>]  default variants/<target>/ of the build tree, where the program is
#                          named kestrane-desktop; in a directory given here it keeps its target name
#   [INSTALL]              part of a full `cmake --install` (otherwise only of its own component)
#   [PACKAGE]              adds the target <target>_package, which writes the variant's .deb
#                          into variants/<target>/ of the build tree
#   [EXCLUDE_FROM_ALL])
#
# Every variant also is an install component named after its target: the program in bin/, its
# AppStream metainfo and its changelog (which name its version). The Debian package is the
# component `data` plus one program component.

# kestrane_identity(<name> [VERSION ...] [KIND ...] [ENDPOINT ...] [PUBKEY ...] [SETTINGS ...]
#                   [NO_UPDATES] [EXCLUDE_FROM_ALL]):
# the object library <name>_identity and, in variants/<name>/ of the build tree, the metainfo
# naming its version and the package changelog. The arguments are those of kestrane_variant.
function(kestrane_identity name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL;NO_UPDATES" "VERSION;KIND;ENDPOINT;PUBKEY;SETTINGS" "")
  set(variant_dir ${CMAKE_BINARY_DIR}/variants/${name})
  if(arg_SETTINGS)
    set(settings ${arg_SETTINGS})
  else()
    foreach(key VERSION KIND ENDPOINT PUBKEY)
      if(NOT DEFINED arg_${key})
        set(arg_${key} ${KESTRANE_VARIANT_DEFAULT_${key}})
      endif()
    endforeach()
    # An empty value after ENDPOINT would read as no value and fall back to the maker's endpoint.
    if(arg_NO_UPDATES)
      set(arg_ENDPOINT "")
    endif()
    set(settings ${variant_dir}/settings.cmake)
    file(CONFIGURE OUTPUT ${settings} CONTENT [==[
set(KESTRANE_IDENTITY_VERSION [=[@arg_VERSION@]=])
set(KESTRANE_IDENTITY_KIND [=[@arg_KIND@]=])
set(KESTRANE_IDENTITY_ENDPOINT [=[@arg_ENDPOINT@]=])
set(KESTRANE_IDENTITY_PUBKEY [=[@arg_PUBKEY@]=])
]==] @ONLY)
  endif()

  set(identity_cpp ${variant_dir}/build_identity.cpp)
  set(metainfo ${variant_dir}/app.kestrane.desktop.metainfo.xml)
  set(source_dir ${PROJECT_SOURCE_DIR}/desktop)
  add_custom_command(
    OUTPUT ${identity_cpp} ${metainfo} ${variant_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -DOUT_DIR=${variant_dir}
            -DTEMPLATE_DIR=${source_dir} -DKESTRANE_HOMEPAGE=${KESTRANE_HOMEPAGE}
            -DKESTRANE_MAINTAINER=${KESTRANE_MAINTAINER}
            -P ${source_dir}/cmake/write_identity.cmake
    DEPENDS ${settings} ${source_dir}/cmake/write_identity.cmake ${source_dir}/cmake/deb_version.cmake
            ${source_dir}/cmake/build_identity.cpp.in ${source_dir}/app.kestrane.desktop.metainfo.xml.in
            ${source_dir}/packaging/changelog.in
    COMMENT "Identity of ${name}"
    VERBATIM)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  else()
    set(exclude)
  endif()
  add_library(${name}_identity OBJECT ${exclude} ${identity_cpp} ${metainfo})
  target_include_directories(${name}_identity PRIVATE ${source_dir})
  target_compile_options(${name}_identity PRIVATE ${KESTRANE_WARNINGS} ${KESTRANE_SAN_FLAGS})
endfunction()

function(kestrane_variant target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTALL;PACKAGE;EXCLUDE_FROM_ALL;NO_UPDATES"
    "VERSION;KIND;ENDPOINT;PUBKEY;SETTINGS;PAGES;OUTPUT_DIRECTORY" "")
  set(identity_args)
  foreach(key VERSION KIND ENDPOINT PUBKEY SETTINGS)
    if(DEFINED arg_${key})
      list(APPEND identity_args ${key} ${arg_${key}})
    endif()
  endforeach()
  foreach(flag EXCLUDE_FROM_ALL NO_UPDATES)
    if(arg_${flag})
      list(APPEND identity_args ${flag})
    endif()
  endforeach()
  kestrane_identity(${target} ${identity_args})
  set(variant_dir ${CMAKE_BINARY_DIR}/variants/${target})
  set(metainfo ${variant_dir}/app.kestrane.desktop.metainfo.xml)
  if(arg_SETTINGS)
    set(settings ${arg_SETTINGS})
  else()
    set(settings ${variant_dir}/settings.cmake)
  endif()
  if(NOT arg_PAGES)
    set(arg_PAGES kestrane_pages)
  endif()

  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  else()
    set(exclude)
  endif()
  add_executable(${target} ${exclude})
  target_link_libraries(${target} PRIVATE kestrane_entry ${target}_identity kestrane_gtk ${arg_PAGES})
  target_link_options(${target} PRIVATE ${KESTRANE_SAN_FLAGS})
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  else()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${variant_dir}
      OUTPUT_NAME kestrane-desktop)
  endif()

  if(arg_INSTALL)
    set(install_exclude)
  else()
    set(install_exclude EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${target} ${install_exclude})
  install(FILES ${metainfo} DESTINATION share/metainfo COMPONENT ${target} ${install_exclude})
  install(FILES ${variant_dir}/changelog.gz DESTINATION share/doc/kestrane-desktop
    COMPONENT ${target} ${install_exclude})

  # Every program loads the web process extension; what runs it must have it built.
  if(TARGET kestrane-web-process)
    add_dependencies(${target} kestrane-web-process)
  endif()
  if(arg_PACKAGE)
    set(cpack_config ${variant_dir}/CPackConfig.cmake)
    file(CONFIGURE OUTPUT ${cpack_config} CONTENT [==[
# The Debian package of the variant @target@: the common configuration with its version and its
# program component, written into its own directory.
include([=[@CMAKE_BINARY_DIR@/CPackConfig.cmake]=])
include([=[@settings@]=])
include([=[@CMAKE_CURRENT_FUNCTION_LIST_DIR@/deb_version.cmake]=])
set(CPACK_PACKAGE_VERSION ${KESTRANE_IDENTITY_VERSION})
kestrane_deb_version(CPACK_DEBIAN_PACKAGE_VERSION ${KESTRANE_IDENTITY_VERSION})
set(CPACK_PACKAGE_FILE_NAME kestrane-desktop-${KESTRANE_IDENTITY_VERSION})
set(CPACK_INSTALL_CMAKE_PROJECTS [=[@CMAKE_BINARY_DIR@;@PROJECT_NAME@;data;/;@CMAKE_BINARY_DIR@;@PROJECT_NAME@;@target@;/]=])
set(CPACK_PACKAGE_DIRECTORY [=[@variant_dir@]=])
]==] @ONLY)
    add_custom_target(${target}_package
      COMMAND ${CMAKE_CPACK_COMMAND} --config ${cpack_config}
      DEPENDS ${target}
      WORKING_DIRECTORY ${variant_dir}
      COMMENT "Packaging ${target}"
      VERBATIM)
    # The package holds the component `data` as well, whose built files only a full build makes:
    # a tree where only the app was built (`make run`) lacks them.
    add_dependencies(${target}_package kestrane_man_page)
  endif()
endfunction()
