# qv_add_windows_program(<name> DESCRIPTION <text> SOURCES <files>... [LIBRARIES <targets>...]
#                        [DEFINITIONS <definitions>...] [AUTOMOC])
#
# A program that has a window and a console front end. Elsewhere it is one executable,
# <name>. On Windows it is two, side by side, built from the same sources:
#   <name>.exe  a GUI program: started from Explorer, no console window opens behind it;
#   <name>.com  the same program as a console program (target <name>-console). cmd.exe and
#               PowerShell try .com before .exe, so "<name> --headless" typed in a console
#               or written in a .bat runs this one: it writes to that console, Ctrl+C reaches
#               it, and the shell waits for it and gets its exit code (%ERRORLEVEL%,
#               $LASTEXITCODE). A PE file runs whatever its name ends in.
# Both carry the same resources (data/windows/program.rc.in): the icon
# data/windows/qv5713-upgrade.ico, a version resource (product name DESCRIPTION, the project's
# version, the copyright line of LICENSE, the file's own name) and the application manifest
# data/windows/program.manifest.in (asInvoker, per-monitor DPI awareness v2, Windows 10
# and 11, long paths).
if(WIN32)
  enable_language(RC)
endif()
set(_qv_windows_data "${CMAKE_CURRENT_LIST_DIR}/../data/windows")

# The resource script of target (a file of the file name file_name, described as
# description) in the current binary folder, in out.
function(_qv_windows_resources target file_name product description out)
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" QV_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  set(QV_RC_PRODUCT "${product}")
  set(QV_RC_DESCRIPTION "${description}")
  set(QV_RC_ORIGINAL_NAME "${file_name}")
  get_filename_component(QV_RC_INTERNAL_NAME "${file_name}" NAME_WE)
  set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  if(PROJECT_VERSION_PATCH)
    set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  endif()
  set(QV_RC_VERSION4 "${version}")
  string(REPLACE "." "," QV_RC_VERSION_COMMAS "${version}")
  cmake_path(ABSOLUTE_PATH _qv_windows_data NORMALIZE OUTPUT_VARIABLE data)
  # The product's one icon, for every program the project builds (its test programs too).
  set(QV_RC_ICON "${data}/qv5713-upgrade.ico")
  set(QV_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${data}/program.manifest.in" "${QV_RC_MANIFEST}" @ONLY)
  configure_file("${data}/program.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" @ONLY)
  set(${out} "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" PARENT_SCOPE)
endfunction()

function(qv_add_windows_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "AUTOMOC" "DESCRIPTION" "SOURCES;LIBRARIES;DEFINITIONS")
  set(targets ${name})
  if(WIN32)
    list(APPEND targets ${name}-console)
  endif()
  foreach(target IN LISTS targets)
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
    if(arg_AUTOMOC)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()
  if(WIN32)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    set_target_properties(${name}-console PROPERTIES OUTPUT_NAME ${name} SUFFIX .com)
    _qv_windows_resources(${name} ${name}.exe "${arg_DESCRIPTION}" "${arg_DESCRIPTION}" window_rc)
    _qv_windows_resources(${name}-console ${name}.com "${arg_DESCRIPTION}"
                          "${arg_DESCRIPTION} (console)" console_rc)
    target_sources(${name} PRIVATE ${window_rc})
    target_sources(${name}-console PRIVATE ${console_rc})
  endif()
endfunction()
