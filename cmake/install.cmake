# cmake --install: both driver libraries, and beside them what registers
# them with unixODBC:
#   <libdir>/libqorvadrvu.so, <libdir>/libqorvadrv.so
#   <datadir>/zandorix/odbcinst.ini.template  both builds, for odbcinst -i -d -f
#   <datadir>/zandorix/odbc.ini.sample        an H2, a PostgreSQL and a jTDS data source
#   <datadir>/zandorix/registry.ini           the registry file naming the Java library folder
#   <datadir>/zandorix/java/jtds-1.2.8.jar    a link to Debian's jTDS jar
#   <datadir>/zandorix/archives.facts, jdk.jsa, jdbc.jsa  the Java VM's class-data archives
# --strip takes the debug sections off the libraries.
include(GNUInstallDirs)

install(TARGETS qorvadrvu qorvadrv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The templates name installed paths, so they are written at install time,
# when the prefix (cmake --install --prefix) is known.
install(CODE "
  set(ZDX_DIST_SOURCE \"${CMAKE_SOURCE_DIR}/dist\")
  set(ZDX_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(ZDX_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(ZDX_JTDS_JAR \"${ZDX_JTDS_JAR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_templates.cmake\")
")

# The Java VM's class-data archives (cmake/class_archive.cmake), made by the
# build into <build>/share/zandorix, where the build tree's libraries find
# them, and installed into <datadir>/zandorix, where the installed ones do
# (libsrc/drv_jdbc/vm/j-vmarchive.cpp, told the way there from <libdir>).
file(RELATIVE_PATH zdx_archive_from_libdir "/prefix/${CMAKE_INSTALL_LIBDIR}" "/prefix/${CMAKE_INSTALL_DATADIR}/zandorix")
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  file(RELATIVE_PATH zdx_archive_from_libdir "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_DATADIR}/zandorix")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/libsrc/drv_jdbc/vm/j-vmarchive.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/libsrc/drv_jdbc
  PROPERTIES COMPILE_DEFINITIONS "ZDX_ARCHIVE_FROM_LIBDIR=\"${zdx_archive_from_libdir}\"")
find_package(Java 1.8 REQUIRED COMPONENTS Runtime)
set(zdx_archive_dir ${CMAKE_BINARY_DIR}/share/zandorix)
add_custom_command(OUTPUT ${zdx_archive_dir}/archives.facts
  COMMAND ${CMAKE_COMMAND} -DJAVA=${Java_JAVA_EXECUTABLE} -DLIST=${CMAKE_SOURCE_DIR}/dist/vm-classes.lst
    -DOUT=${zdx_archive_dir} "-DJARS=${ZDX_H2_JAR}$<SEMICOLON>${ZDX_PGJDBC_JAR}"
    -P ${CMAKE_SOURCE_DIR}/cmake/class_archive.cmake
  VERBATIM
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/vm-classes.lst ${CMAKE_SOURCE_DIR}/cmake/class_archive.cmake
    ${ZDX_H2_JAR} ${ZDX_PGJDBC_JAR}
  COMMENT "Making the Java VM's class-data archives")
add_custom_target(zdx_class_archives ALL DEPENDS ${zdx_archive_dir}/archives.facts)
install(FILES ${zdx_archive_dir}/archives.facts ${zdx_archive_dir}/jdk.jsa ${zdx_archive_dir}/jdbc.jsa
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zandorix OPTIONAL)
