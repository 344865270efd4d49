# Builds the boot maintenance packages at build time into sources of the boot_manager
# library: the two formsets compiled from their .forms sources (checked against the ids
# form_data.h names, so the two cannot drift apart), the "SelvaneStrings"
# package from the string files, and the packed picture of the "SelvaneImages" package.
# Included by boot_manager/CMakeLists.txt, in its scope.
set(_forms ${CMAKE_CURRENT_SOURCE_DIR}/maintenance_pages/forms)
set(_forms_out ${CMAKE_CURRENT_BINARY_DIR}/maintenance_pages/forms)
set(_forms_header boot_manager/maintenance_pages/forms/form_packages.h)
file(MAKE_DIRECTORY ${_forms_out})

add_custom_command(
  OUTPUT ${_forms_out}/formsets.cpp
  COMMAND ${SELVANE_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/generators/ifr_forms.py --output ${_forms_out}/formsets.cpp
          --header ${_forms_header} --strings ${_forms}/strings/selvane.en-US.txt --ids ${_forms}/form_data.h
          kMaintFormsPackage=${_forms}/maint_forms.forms kExplorerFormsPackage=${_forms}/explorer_forms.forms
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/generators/ifr_forms.py ${CMAKE_SOURCE_DIR}/scripts/generators/blob_source.py ${_forms}/maint_forms.forms ${_forms}/explorer_forms.forms
          ${_forms}/strings/selvane.en-US.txt ${CMAKE_SOURCE_DIR}/scripts/generators/form_ids.py ${_forms}/form_data.h
  COMMENT "Forms packages ${_forms_out}/formsets.cpp"
  VERBATIM)
target_sources(boot_manager PRIVATE ${_forms_out}/formsets.cpp)

add_custom_command(
  OUTPUT ${_forms_out}/selvane_picture.cpp
  COMMAND ${SELVANE_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/generators/image_package.py --output ${_forms_out}/selvane_picture.cpp
          --header ${_forms_header} --symbol kSelvanePicture
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/generators/image_package.py ${CMAKE_SOURCE_DIR}/scripts/generators/blob_source.py
          ${CMAKE_SOURCE_DIR}/scripts/generators/picture_packing.py
  COMMENT "Packed picture ${_forms_out}/selvane_picture.cpp"
  VERBATIM)
target_sources(boot_manager PRIVATE ${_forms_out}/selvane_picture.cpp)

set(_selvane_strings)
foreach(language en-US fr-FR zh-TW zh-CN es-ES)
  list(APPEND _selvane_strings ${_forms}/strings/selvane.${language}.txt)
endforeach()
selvane_string_packages(TARGET boot_manager
  OUTPUT ${_forms_out}/selvane_strings.cpp
  HEADER ${_forms_header}
  LISTS kSelvaneStrings ${_selvane_strings})
