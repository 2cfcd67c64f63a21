# qv_add_windows_program(<name> SOURCES <files>... [LIBRARIES <targets>...]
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
function(qv_add_windows_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "AUTOMOC" "" "SOURCES;LIBRARIES;DEFINITIONS")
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
  endif()
endfunction()
