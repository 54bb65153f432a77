# Writes OUT: a C++ file holding the web files the bridge serves, as bytes.
#   cmake -DOUT=BridgeWebFiles.cpp -DWEB=dir -P EmbedWeb.cmake
# Each entry: the file in WEB, the path it is served at, its Content-Type
# (with "@" for the semicolon, which a CMake list cannot hold).
set(entries
  "index.html|/|text/html@ charset=utf-8"
  "scrivel.js|/scrivel.js|text/javascript@ charset=utf-8")
set(body "// Generated from the web files by EmbedWeb.cmake. Do not edit.\n#include \"BridgeWeb.h\"\n\nnamespace Orvane::Bridge {\nnamespace {\n")
set(table "")
set(n 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(GET parts 2 type)
  string(REPLACE "@" ";" type "${type}")
  file(READ "${WEB}/${name}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "const char File${n}[] = {${hex} 0};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", {File${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "const WebFile Files[] = {\n${table}};\n} // namespace\n\n"
  "const WebFile* FindWebFile(std::string_view path) {\n"
  "    for (const WebFile& f : Files)\n"
  "        if (f.Path == path)\n"
  "            return &f;\n"
  "    return nullptr;\n}\n\n} // namespace Orvane::Bridge\n")
file(WRITE "${OUT}.tmp" "${body}")
file(RENAME "${OUT}.tmp" "${OUT}")
