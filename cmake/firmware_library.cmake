# selvane_firmware_library(NAME SOURCES...)
#   A static library of firmware code. In both builds it is compiled without
#   exceptions and RTTI, so host tests exercise the same rules the images obey; in the
#   firmware build for the smallest code (also where a tree was configured with -Os).
function(selvane_firmware_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(SELVANE_FIRMWARE)
    target_compile_options(${name} PRIVATE -Oz)
  endif()
endfunction()

# selvane_efi_image(NAME SUBSYSTEM <efi_application|efi_boot_service_driver>
#                   ENTRY <symbol> LIBRARIES <libs...> [OUTPUT_DIRECTORY <dir>] [SHIPPED])
#   Links build/efi/NAME.efi (or <dir>/NAME.efi) in the firmware build; does nothing in
#   the host build. The link is reproducible (/Brepro: the header's time stamp is a hash
#   of the image, not the build time) and carries the project version in the header. The
#   image is linked with its DWARF debug information, which is kept beside it as
#   NAME.debug (a copy of the image with its .debug_* sections and symbol table, which gdb
#   and lldb read), and both are stripped from NAME.efi. A SHIPPED image is linked a second time into
#   <dir>/relink/, so a test can check that two links give the same bytes.
function(selvane_efi_image name)
  if(NOT SELVANE_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(IMG "SHIPPED" "SUBSYSTEM;ENTRY;OUTPUT_DIRECTORY" "LIBRARIES" ${ARGN})
  if(NOT IMG_OUTPUT_DIRECTORY)
    set(IMG_OUTPUT_DIRECTORY ${SELVANE_EFI_DIR})
  endif()
  _selvane_link_efi_image(${name}_image ${name} ${IMG_OUTPUT_DIRECTORY})
  if(IMG_SHIPPED)
    _selvane_link_efi_image(${name}_relink ${name} ${IMG_OUTPUT_DIRECTORY}/relink)
  endif()
endfunction()

# One link of an image (the variables IMG_* come from selvane_efi_image).
function(_selvane_link_efi_image target name directory)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/cmake/image_anchor.cpp)
  target_link_libraries(${target} PRIVATE ${IMG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    SUFFIX ".efi"
    RUNTIME_OUTPUT_DIRECTORY ${directory})
  target_link_options(${target} PRIVATE
    /subsystem:${IMG_SUBSYSTEM} /entry:${IMG_ENTRY}
    /nodefaultlib /dynamicbase /include:SelvaneImageRelocationAnchor /machine:x64 /opt:ref
    /Brepro /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} /debug:dwarf)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${directory}/${name}.debug
    COMMAND ${SELVANE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
