# kestrane_deb_version(<out> <semver>): the Debian form of a version. A pre-release ranks below its
# release in semantic versions, which Debian writes with a tilde (0.2.0~beta.1 < 0.2.0); a hyphen
# would make it a Debian revision ranking above.
function(kestrane_deb_version out version)
  string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)-" "\\1~" deb "${version}")
  set(${out} "${deb}" PARENT_SCOPE)
endfunction()
