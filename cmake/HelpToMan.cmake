# Writes a manual page from a program's --help text, so the page says what
# the program itself says and cannot drift from it.
#   cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DVERSION=... -DOUT=... -P HelpToMan.cmake
# The first line of the help (the usage) becomes the synopsis, the rest the
# description, kept as the program lays it out.
execute_process(COMMAND ${PROGRAM} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
# Worked on as one text: a help text may hold semicolons, which a CMake
# list would take apart.
string(REGEX MATCH "^[^\n]*" usage "${help}")
string(LENGTH "${usage}" cut)
string(SUBSTRING "${help}" ${cut} -1 body)
string(REGEX REPLACE "^\n" "" body "${body}")
string(REGEX REPLACE "^Usage: *" "" usage "${usage}")
# A line that starts with a dot or a quote would be a request to roff.
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
string(APPEND body "\n")
string(TOUPPER "${NAME}" upper)
string(REPLACE "-" "\\-" name "${NAME}")
file(WRITE ${OUT}.tmp
".TH ${upper} 1 \"\" \"Scrivel ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${SUMMARY}
.SH SYNOPSIS
.nf
${usage}
.fi
.SH DESCRIPTION
.nf
${body}.fi
.SH SEE ALSO
.BR scrivel (1)
")
file(RENAME ${OUT}.tmp ${OUT})
