# The layers of libsrc, each a static library zdx_<layer>, bottom to top:
#   plat, util, agent, rowset, odbc, drv_jdbc, scrs, xa
# (scrs stands on odbc beside drv_jdbc, not on it: the layers over the agent
# reach it through the contracts of agent only).
# A layer's include root shows its own folder and nothing else (a folder of
# the build tree holding one link, <layer> -> libsrc/<layer>), and it links
# the layers below it, whose roots it sees through them. An include of a
# layer above fails to build. Where a lower layer must reach a higher one,
# the higher one fills a registration table of the lower one at start-up
# (libsrc/driver).
#
# Each source is compiled once per build tree. The width-dependent sources
# are compiled once per width into the object libraries zdx_width_wide and
# zdx_width_narrow, the agent's operation table into zdx_agent_table; the
# driver libraries and the tests link these objects.

set_property(GLOBAL PROPERTY ZDX_LAYERS "")
set_property(GLOBAL PROPERTY ZDX_WIDTH_SOURCES "")
set_property(GLOBAL PROPERTY ZDX_AGENT_TABLE_SOURCES "")

# zdx_add_layer(<layer> [BELOW <layers it stands on>])
# Called by libsrc/<layer>/CMakeLists.txt; its folders then add their sources
# with zdx_collect_sources().
function(zdx_add_layer layer)
  cmake_parse_arguments(ARG "" "" "BELOW" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/libsrc/${layer} ${root}/${layer} SYMBOLIC)
  add_library(zdx_${layer} STATIC)
  target_include_directories(zdx_${layer} PUBLIC ${root})
  foreach(below ${ARG_BELOW})
    target_link_libraries(zdx_${layer} PUBLIC zdx_${below})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZDX_LAYERS zdx_${layer})
  set(ZDX_LAYER ${layer} PARENT_SCOPE)
endfunction()

# Called once every folder of libsrc has listed its sources.
function(zdx_add_shared_objects)
  get_property(wsrc GLOBAL PROPERTY ZDX_WIDTH_SOURCES)
  foreach(width WIDE NARROW)
    string(TOLOWER ${width} lower)
    # Built only where something links them.
    add_library(zdx_width_${lower} OBJECT EXCLUDE_FROM_ALL ${wsrc})
    zdx_compile_as(zdx_width_${lower} zdx_odbc)
    zdx_width_define(zdx_width_${lower} ${width})
  endforeach()
  get_property(table GLOBAL PROPERTY ZDX_AGENT_TABLE_SOURCES)
  add_library(zdx_agent_table OBJECT EXCLUDE_FROM_ALL ${table})
  zdx_compile_as(zdx_agent_table zdx_drv_jdbc)
endfunction()

# Compiles a target's sources as those of a layer (its include roots and
# those below, after its generated files) without linking the layer: the
# driver libraries link every layer whole, and an object library that linked
# one would bring it a second time.
function(zdx_compile_as target layer)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${layer},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${layer},INTERFACE_COMPILE_DEFINITIONS>)
  get_property(layers GLOBAL PROPERTY ZDX_LAYERS)
  foreach(l ${layers})
    get_target_property(generated ${l} MANUALLY_ADDED_DEPENDENCIES)
    if(generated)
      add_dependencies(${target} ${generated})
    endif()
  endforeach()
endfunction()

# Links every layer into a target whole (all their objects, referenced or
# not: the entry points and the process attach are referenced by nothing),
# each once: by file, since as targets the layers would bring the ones below
# them a second time.
function(zdx_link_layers_whole target)
  get_property(layers GLOBAL PROPERTY ZDX_LAYERS)
  set(files)
  foreach(l ${layers})
    list(APPEND files $<TARGET_FILE:${l}>)
  endforeach()
  add_dependencies(${target} ${layers})
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${files} -Wl,--no-whole-archive
    ${CMAKE_DL_LIBS} pthread OpenSSL::Crypto)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
endfunction()

# Builds one of the two driver libraries from the layers plus the
# width-dependent objects of ZDX_WIDE set to 1 (Unicode build) or 0, and the
# start-up that joins the layers (zdx_start). Extra sources may follow EXTRA.
# The agent's operation table is the product's (zdx_agent_table) unless
# AGENT_TABLE names another object library: test builds bind a fake agent
# that way.
function(zdx_add_driver name width)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;AGENT_TABLE" "EXTRA;LINK" ${ARGN})
  if(NOT ARG_AGENT_TABLE)
    set(ARG_AGENT_TABLE zdx_agent_table)
  endif()
  string(TOLOWER ${width} lower)
  add_library(${name} SHARED ${ARG_EXTRA})
  target_link_libraries(${name} PRIVATE zdx_width_${lower} zdx_start ${ARG_AGENT_TABLE})
  zdx_width_define(${name} ${width})
  if(width STREQUAL "WIDE")
    set(map ${CMAKE_SOURCE_DIR}/libsrc/odbc/entry/exports_w.map)
  else()
    set(map ${CMAKE_SOURCE_DIR}/libsrc/odbc/entry/exports_a.map)
  endif()
  zdx_link_layers_whole(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${map}
    -Wl,-Bsymbolic-functions
    -Wl,-z,nodelete
    -Wl,--no-undefined)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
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
# else goes into the folder's layer.
function(zdx_collect_sources)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(layer_srcs)
  foreach(f ${srcs})
    if(f MATCHES "_width\\.cpp$")
      set_property(GLOBAL APPEND PROPERTY ZDX_WIDTH_SOURCES ${f})
    elseif(f MATCHES "/agent_table_[^/]*\\.cpp$")
      set_property(GLOBAL APPEND PROPERTY ZDX_AGENT_TABLE_SOURCES ${f})
    else()
      list(APPEND layer_srcs ${f})
    endif()
  endforeach()
  if(layer_srcs)
    target_sources(zdx_${ZDX_LAYER} PRIVATE ${layer_srcs})
  endif()
endfunction()
