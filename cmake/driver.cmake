# Each source is compiled once per build tree. The width-dependent sources
# are compiled once per width into the object libraries zdx_width_wide and
# zdx_width_narrow, the agent's operation table into zdx_agent_table; the
# driver libraries and the tests link these objects (all of them, as if the
# sources were their own, so that no weak symbol resolves differently).
# Called once every folder of libsrc has listed its sources.
function(zdx_add_shared_objects)
  get_property(wsrc GLOBAL PROPERTY ZDX_WIDTH_SOURCES)
  foreach(width WIDE NARROW)
    string(TOLOWER ${width} lower)
    # Built only where something links them.
    add_library(zdx_width_${lower} OBJECT EXCLUDE_FROM_ALL ${wsrc})
    zdx_core_compile_only(zdx_width_${lower})
    zdx_width_define(zdx_width_${lower} ${width})
  endforeach()
  get_property(table GLOBAL PROPERTY ZDX_AGENT_TABLE_SOURCES)
  add_library(zdx_agent_table OBJECT EXCLUDE_FROM_ALL ${table})
  zdx_core_compile_only(zdx_agent_table)
endfunction()

# Compiles a target's sources as the core's (its include folders, after its
# generated files) without linking the core: the driver libraries link the
# core whole, and an object library that linked it would bring it a second
# time.
function(zdx_core_compile_only target)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:zdx_core,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:zdx_core,INTERFACE_COMPILE_DEFINITIONS>)
  get_target_property(generated zdx_core MANUALLY_ADDED_DEPENDENCIES)
  if(generated)
    add_dependencies(${target} ${generated})
  endif()
endfunction()

# Builds one of the two driver libraries from the static core plus the
# width-dependent objects of ZDX_WIDE set to 1 (Unicode build) or 0. Extra
# sources may follow EXTRA. The agent's operation table is the product's
# (zdx_agent_table) unless AGENT_TABLE names another object library: test
# builds bind a fake agent that way.
function(zdx_add_driver name width)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;AGENT_TABLE" "EXTRA;LINK" ${ARGN})
  if(NOT ARG_AGENT_TABLE)
    set(ARG_AGENT_TABLE zdx_agent_table)
  endif()
  string(TOLOWER ${width} lower)
  add_library(${name} SHARED ${ARG_EXTRA})
  target_link_libraries(${name} PRIVATE zdx_width_${lower} ${ARG_AGENT_TABLE})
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

# Links the width-dependent objects of the given width into another target
# (a test that needs them); its own sources see ZDX_WIDE of that width too.
function(zdx_add_width_sources target width)
  string(TOLOWER ${width} lower)
  target_link_libraries(${target} PRIVATE zdx_width_${lower})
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
