# Run by cmake --install (see install.cmake): writes the registration
# templates with the paths of this install, and the Java library folder.
# Honours DESTDIR; the files name the paths without it.

function(zdx_installed_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

zdx_installed_path(ZDX_LIB_DIR "${ZDX_LIBDIR}")
zdx_installed_path(ZDX_DATA_DIR "${ZDX_DATADIR}/zandorix")
set(ZDX_JAVA_LIB_DIR "${ZDX_DATA_DIR}/java")

foreach(pair "odbcinst.ini.in=odbcinst.ini.template" "odbc.ini.in=odbc.ini.sample" "registry.ini.in=registry.ini")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  set(file "$ENV{DESTDIR}${ZDX_DATA_DIR}/${target}")
  message(STATUS "Installing: ${file}")
  configure_file("${ZDX_DIST_SOURCE}/${source}" "${file}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
endforeach()

# The driver's class loader reads jtds-1.2.8.jar; Debian ships 1.3.1, its
# drop-in successor, as jtds.jar.
set(link "$ENV{DESTDIR}${ZDX_JAVA_LIB_DIR}/jtds-1.2.8.jar")
message(STATUS "Installing: ${link} -> ${ZDX_JTDS_JAR}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${ZDX_JAVA_LIB_DIR}")
file(CREATE_LINK "${ZDX_JTDS_JAR}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
