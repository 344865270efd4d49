# Builds the library string packages ("BootLib", "UtilityLib") from the string files in
# support/hii/strings at build time, into a source of the support library. Included by
# support/CMakeLists.txt, in its scope.
#
# selvane_string_packages(TARGET <target> OUTPUT <file.cpp> HEADER <include path>
#                         LISTS <SYMBOL> <file> <file> ... [<SYMBOL> <file> ...])
#   Generates OUTPUT with one blob per SYMBOL (its files in the order given: the first
#   language is the package list's first) and adds it to TARGET.
function(selvane_string_packages)
  cmake_parse_arguments(SP "" "TARGET;OUTPUT;HEADER" "LISTS" ${ARGN})
  set(script ${CMAKE_SOURCE_DIR}/scripts/generators/string_packages.py)
  set(arguments)
  set(inputs)
  set(current)
  foreach(item ${SP_LISTS})
    if(item MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      if(current)
        list(APPEND arguments "${current}")
      endif()
      set(current "${item}=")
      set(separator "")
    else()
      string(APPEND current "${separator}${item}")
      set(separator ",")
      list(APPEND inputs ${item})
    endif()
  endforeach()
  list(APPEND arguments "${current}")
  add_custom_command(
    OUTPUT ${SP_OUTPUT}
    COMMAND ${SELVANE_PYTHON} ${script} --output ${SP_OUTPUT} --header ${SP_HEADER} ${arguments}
    DEPENDS ${script} ${CMAKE_SOURCE_DIR}/scripts/generators/blob_source.py ${inputs}
    COMMENT "String packages ${SP_OUTPUT}"
    VERBATIM)
  target_sources(${SP_TARGET} PRIVATE ${SP_OUTPUT})
endfunction()

set(_strings ${CMAKE_CURRENT_SOURCE_DIR}/hii/strings)
set(_languages en-US fr-FR es-ES zh-TW zh-CN)
set(_boot_lib)
set(_utility_lib)
foreach(language ${_languages})
  list(APPEND _boot_lib ${_strings}/boot_lib.${language}.txt)
  list(APPEND _utility_lib ${_strings}/utility_lib.${language}.txt)
endforeach()
selvane_string_packages(TARGET support
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/library_string_packages.cpp
  HEADER support/hii/library_strings.h
  LISTS kBootLibStringPackages ${_boot_lib} kUtilityLibStringPackages ${_utility_lib})
