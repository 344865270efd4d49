# selvane_firmware_library(NAME SOURCES...)
#   A static library of firmware code. In both builds it is compiled without
#   exceptions and RTTI, so host tests exercise the same rules the images obey.
function(selvane_firmware_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# selvane_efi_image(NAME SUBSYSTEM <efi_application|efi_boot_service_driver>
#                   ENTRY <symbol> LIBRARIES <libs...> [OUTPUT_DIRECTORY <dir>])
#   Links build/efi/NAME.efi (or <dir>/NAME.efi) in the firmware build; does nothing in
#   the host build.
function(selvane_efi_image name)
  if(NOT SELVANE_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(IMG "" "SUBSYSTEM;ENTRY;OUTPUT_DIRECTORY" "LIBRARIES" ${ARGN})
  if(NOT IMG_OUTPUT_DIRECTORY)
    set(IMG_OUTPUT_DIRECTORY ${SELVANE_EFI_DIR})
  endif()
  set(target ${name}_image)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/cmake/image_anchor.cpp)
  target_link_libraries(${target} PRIVATE ${IMG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    SUFFIX ".efi"
    RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIRECTORY})
  target_link_options(${target} PRIVATE
    /subsystem:${IMG_SUBSYSTEM} /entry:${IMG_ENTRY}
    /nodefaultlib /dynamicbase /include:SelvaneImageRelocationAnchor /machine:x64 /opt:ref)
endfunction()
