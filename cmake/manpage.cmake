# cmake -D IN=doc/arrivo.1 -D OUT=.../arrivo.1 -D VERSION=x.y -P manpage.cmake
# The manual page with the version in its footer: the page's source names
# the program alone (.TH ARRIVO 1 "" "arrivo" ...), so that the version is
# written in one place only.
file(READ "${IN}" page)
set(source_title [[.TH ARRIVO 1 "" "arrivo" ]])
string(FIND "${page}" "${source_title}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "${IN} does not begin with ${source_title}")
endif()
string(REPLACE "${source_title}" ".TH ARRIVO 1 \"\" \"arrivo ${VERSION}\" " page "${page}")
file(WRITE "${OUT}" "${page}")
