# Writes the gzip'd manual page of one program from its --help (and --version) output.
# -DHELP2MAN= -DGZIP= -DPROGRAM=<path> -DNAME=<one-line description> -DVERSION=<fallback>
# -DOUTPUT=<page>.1.gz
foreach(var HELP2MAN GZIP PROGRAM NAME VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "help2man.cmake: ${var} is not set")
  endif()
endforeach()

# The GUI programs answer --help without a display this way, and nothing is shown.
set(ENV{QT_QPA_PLATFORM} offscreen)

# A program that answers --version names its own version; the others get the project's.
execute_process(COMMAND ${PROGRAM} --version
                RESULT_VARIABLE version_result OUTPUT_VARIABLE version_output ERROR_QUIET
                TIMEOUT 20)
set(version_option)
if(NOT version_result EQUAL 0 OR version_output STREQUAL "")
  set(version_option --version-string=${VERSION})
endif()

get_filename_component(page ${OUTPUT} NAME_WLE)
set(work ${OUTPUT}.work)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME}
                        ${version_option} --output=${work}/${page} ${PROGRAM}
                RESULT_VARIABLE result ERROR_VARIABLE error TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM}: ${error}")
endif()
# -n keeps the name and time stamp out of the archive, so equal pages give equal files.
execute_process(COMMAND ${GZIP} -9 -n -c ${work}/${page}
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed")
endif()
file(REMOVE_RECURSE ${work})
