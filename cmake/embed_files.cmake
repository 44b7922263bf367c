# Writes a C++ source that holds files' bytes, for `cmake -P`:
#   -DOUT=<file.cc> -DNAMESPACE=<ns> -DVARIABLE=<name> -DFILES=<a;b;...>
# It defines `const std::string_view <ns>::<name>[]` with one entry per file,
# in the order given, and `<name>Count`.
set(body "// Generated from ${FILES}; do not edit.\n#include <cstddef>\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n")
set(entries "")
set(i 0)
foreach(f ${FILES})
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR bytes "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
  string(APPEND body "const char file${i}[] = {${chars}};\n")
  string(APPEND entries "    std::string_view(file${i}, ${bytes}),\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "\n}  // namespace\n\nextern const std::string_view ${VARIABLE}[] = {\n${entries}};\nextern const std::size_t ${VARIABLE}Count = ${i};\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${body}")
file(RENAME ${OUT}.tmp ${OUT})
