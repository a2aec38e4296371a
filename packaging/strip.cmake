# Run by cpack on the staged files before it packs them: strips the programs and the module as
# Debian's packaging does, debug symbols and the .comment and .note sections (which only name
# the compiler) included.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
list(FILTER staged INCLUDE REGEX "/usr/bin/[^/]+$|/usr/lib/dunecast/[^/]+\\.so$")
foreach(file IN LISTS staged)
  set(options --remove-section=.comment --remove-section=.note)
  if(file MATCHES "\\.so$")
    list(APPEND options --strip-unneeded)
  endif()
  execute_process(COMMAND strip ${options} ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${file} failed")
  endif()
endforeach()
