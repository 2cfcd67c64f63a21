# Writes a gzipped manual page from a program's --help with help2man (cmake -P).
#   PROGRAM  the built program      LAYOUT  a scratch folder standing for the root
#   BINDIR   its installed folder (absolute, as the package has it)
#   NAME     its installed name     SUMMARY the NAME line of the page
#   OUTPUT   the .1.gz to write     VERSION_STRING  for programs without --version
#   HELP2MAN, GZIP                  the tools
#   INCLUDE  optional: a help2man include file with the sections --help has no room for
# The program runs from LAYOUT/BINDIR, a link to the built one, so that what it says of its
# own folder and of the installed data folder reads as it will once installed.
set(run_dir "${LAYOUT}${BINDIR}")
file(MAKE_DIRECTORY "${run_dir}")
file(REMOVE "${run_dir}/${NAME}")
file(CREATE_LINK "${PROGRAM}" "${run_dir}/${NAME}" COPY_ON_ERROR)

set(page "${OUTPUT}.tmp")
set(version_option)
if(VERSION_STRING)
  set(version_option "--version-string=${VERSION_STRING}")
endif()
set(include_option)
if(INCLUDE)
  set(include_option "--include=${INCLUDE}")
endif()
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" ${version_option} ${include_option}
          "--output=${page}" "${run_dir}/${NAME}"
  RESULT_VARIABLE result)
file(REMOVE "${run_dir}/${NAME}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${NAME}: ${result}")
endif()

file(READ "${page}" text)
# help2man writes a '-' in a path as "\-".
string(REPLACE "-" "\\-" layout_escaped "${LAYOUT}")
string(REPLACE "${layout_escaped}" "" text "${text}")
string(REPLACE "${LAYOUT}" "" text "${text}")
file(WRITE "${page}" "${text}")
execute_process(COMMAND "${GZIP}" -9nc "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
file(REMOVE "${page}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
