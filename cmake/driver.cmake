# Builds one of the two driver libraries from the static core plus the
# width-dependent sources, compiled with ZDX_WIDE set to 1 (Unicode build) or 0.
# Extra sources may follow EXTRA. The agent's operation table is the
# product's (ZDX_AGENT_TABLE_SOURCES) unless AGENT_TABLE names other sources:
# test builds bind a fake agent that way.
function(zdx_add_driver name width)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "EXTRA;LINK;AGENT_TABLE" ${ARGN})
  get_property(wsrc GLOBAL PROPERTY ZDX_WIDTH_SOURCES)
  if(ARG_AGENT_TABLE)
    set(table ${ARG_AGENT_TABLE})
  else()
    get_property(table GLOBAL PROPERTY ZDX_AGENT_TABLE_SOURCES)
  endif()
  add_library(${name} SHARED ${wsrc} ${table} ${ARG_EXTRA})
  zdx_width_define(${name} ${width})
  if(width STREQUAL "WIDE")
    set(map ${CMAKE_SOURCE_DIR}/libsrc/odbc/exports_w.map)
  else()
    set(map ${CMAKE_SOURCE_DIR}/libsrc/odbc/exports_a.map)
  endif()
  # Whole archive: the entry points live in the core and must all be exported.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zdx_core>" ${ARG_LINK})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${map}
    -Wl,-Bsymbolic-functions
    -Wl,-z,nodelete
    -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
  if(ARG_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  endif()
endfunction()

# Adds the width-dependent sources to another target (a unit test that needs
# them), compiled for the given width.
function(zdx_add_width_sources target width)
  get_property(wsrc GLOBAL PROPERTY ZDX_WIDTH_SOURCES)
  target_sources(${target} PRIVATE ${wsrc})
  zdx_width_define(${target} ${width})
endfunction()

function(zdx_width_define target width)
  if(width STREQUAL "WIDE")
    target_compile_definitions(${target} PRIVATE ZDX_WIDE=1)
  else()
    target_compile_definitions(${target} PRIVATE ZDX_WIDE=0)
  endif()
endfunction()

# Sorts the *.cpp files of the calling folder: *_width.cpp are compiled once
# per driver width, agent_table_*.cpp are linked into each driver library on
# their own (a test build binds another table in their place), everything
# else goes into the width-independent core.
function(zdx_collect_sources)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(core_srcs)
  foreach(f ${srcs})
    if(f MATCHES "_width\\.cpp$")
      set_property(GLOBAL APPEND PROPERTY ZDX_WIDTH_SOURCES ${f})
    elseif(f MATCHES "/agent_table_[^/]*\\.cpp$")
      set_property(GLOBAL APPEND PROPERTY ZDX_AGENT_TABLE_SOURCES ${f})
    else()
      list(APPEND core_srcs ${f})
    endif()
  endforeach()
  if(core_srcs)
    target_sources(zdx_core PRIVATE ${core_srcs})
  endif()
endfunction()
