# The resource folder of the build: the program's font files, made from Debian's font packages
# by scripts/make-fonts.py, and the files kept in resources/. It lies next to the program
# (build/src/resources/), where the program looks for it; tests and benchmarks are told its
# place through CANTILUNE_RESOURCE_DIR.
set(CANTILUNE_RESOURCE_DIR ${CMAKE_BINARY_DIR}/src/resources)

# fontforge's Python module is Debian's, for Debian's Python.
set(CANTILUNE_FONT_PYTHON /usr/bin/python3)
execute_process(COMMAND ${CANTILUNE_FONT_PYTHON} -c "import fontforge"
  RESULT_VARIABLE _fontforge_missing OUTPUT_QUIET ERROR_QUIET)
if(_fontforge_missing)
  message(FATAL_ERROR "The font files are made with fontforge: install python3-fontforge "
                      "(scripts/debian-packages.txt)")
endif()

function(cantilune_font_source variable file package)
  find_file(${variable} ${file}
    PATHS /usr/share/fonts/opentype/urw-base35
          /usr/share/fonts/truetype/material-design-icons-iconfont
          /usr/share/fonts/truetype/font-awesome
    NO_DEFAULT_PATH)
  if(NOT ${variable})
    message(FATAL_ERROR "${file} not found: install ${package} (scripts/debian-packages.txt)")
  endif()
endfunction()
cantilune_font_source(CANTILUNE_FONT_SANS_REGULAR NimbusSans-Regular.otf fonts-urw-base35)
cantilune_font_source(CANTILUNE_FONT_SANS_BOLD NimbusSans-Bold.otf fonts-urw-base35)
cantilune_font_source(CANTILUNE_FONT_MATERIAL MaterialIcons-Regular.ttf fonts-material-design-icons-iconfont)
cantilune_font_source(CANTILUNE_FONT_AWESOME fontawesome-webfont.ttf fonts-font-awesome)

set(_fonts
  ${CANTILUNE_RESOURCE_DIR}/nimbus_sans_l_regular.ttf
  ${CANTILUNE_RESOURCE_DIR}/nimbus_sans_l_bold.ttf
  ${CANTILUNE_RESOURCE_DIR}/material_icons.ttf
  ${CANTILUNE_RESOURCE_DIR}/faticons_normal.ttf)
add_custom_command(OUTPUT ${_fonts}
  COMMAND ${CANTILUNE_FONT_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make-fonts.py ${CANTILUNE_RESOURCE_DIR}
          ${CANTILUNE_FONT_SANS_REGULAR} ${CANTILUNE_FONT_SANS_BOLD} ${CANTILUNE_FONT_MATERIAL}
          ${CANTILUNE_FONT_AWESOME}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-fonts.py ${CANTILUNE_FONT_SANS_REGULAR}
          ${CANTILUNE_FONT_SANS_BOLD} ${CANTILUNE_FONT_MATERIAL} ${CANTILUNE_FONT_AWESOME}
  COMMENT "Making the program's font files"
  VERBATIM)

# Files kept in the repository's resources/ folder are copied as they are.
file(GLOB _kept CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)
set(_copies)
foreach(_source ${_kept})
  get_filename_component(_name ${_source} NAME)
  add_custom_command(OUTPUT ${CANTILUNE_RESOURCE_DIR}/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_source} ${CANTILUNE_RESOURCE_DIR}/${_name}
    DEPENDS ${_source}
    VERBATIM)
  list(APPEND _copies ${CANTILUNE_RESOURCE_DIR}/${_name})
endforeach()

add_custom_target(cantilune_resources ALL DEPENDS ${_fonts} ${_copies})
