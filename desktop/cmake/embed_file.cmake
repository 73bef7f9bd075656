# cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=include -DFUNCTION=name [-DNAMESPACE=ns] -P embed_file.cmake
# Writes a C++ source whose function, in namespace ns (default kestrane), returns the input file's
# bytes.
if(NOT NAMESPACE)
  set(NAMESPACE kestrane)
endif()
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}. Do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n"
  "constexpr char kBytes[] = {${bytes}};\n}  // namespace\n\n"
  "std::string_view ${FUNCTION}() { return {kBytes, sizeof(kBytes)}; }\n}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
