# cmake --install: both driver libraries, and beside them what registers
# them with unixODBC:
#   <libdir>/libqorvadrvu.so, <libdir>/libqorvadrv.so
#   <datadir>/zandorix/odbcinst.ini.template  both builds, for odbcinst -i -d -f
#   <datadir>/zandorix/odbc.ini.sample        an H2, a PostgreSQL and a jTDS data source
#   <datadir>/zandorix/registry.ini           the registry file naming the Java library folder
#   <datadir>/zandorix/java/jtds-1.2.8.jar    a link to Debian's jTDS jar
#   <datadir>/zandorix/zandorix-support.jar   the driver's own Java classes
#   <datadir>/zandorix/archives.facts, jdk.jsa, jdbc.jsa  the Java VM's class-data archives, made by
#                                             the install for the installed jar (none under DESTDIR)
#   <datadir>/zandorix/make-archives.sh, vm-classes.lst  what makes them anew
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

# The Java VM's class-data archives (dist/make-archives.sh), made by the
# build into <build>/share/zandorix, where the build tree's libraries find
# them, and by the install into <datadir>/zandorix, where the installed ones
# do (libsrc/drv_jdbc/vm/j-vmarchive.cpp, told the way there from <libdir>):
# an archive names the jars of its class path by their paths, the driver's
# own jar among them, so the build's archives do not fit the installed jar.
file(RELATIVE_PATH zdx_archive_from_libdir "/prefix/${CMAKE_INSTALL_LIBDIR}" "/prefix/${CMAKE_INSTALL_DATADIR}/zandorix")
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  file(RELATIVE_PATH zdx_archive_from_libdir "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_DATADIR}/zandorix")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/libsrc/drv_jdbc/vm/j-vmarchive.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/libsrc/drv_jdbc
  PROPERTIES COMPILE_DEFINITIONS "ZDX_ARCHIVE_FROM_LIBDIR=\"${zdx_archive_from_libdir}\"")
find_package(Java 1.8 REQUIRED COMPONENTS Runtime)
set(zdx_archive_dir ${CMAKE_BINARY_DIR}/share/zandorix)
set(zdx_make_archives ${CMAKE_SOURCE_DIR}/dist/make-archives.sh)
set(zdx_class_list ${CMAKE_SOURCE_DIR}/dist/vm-classes.lst)
add_custom_command(OUTPUT ${zdx_archive_dir}/archives.facts
  COMMAND ${CMAKE_COMMAND} -E copy ${zdx_make_archives} ${zdx_class_list} ${zdx_archive_dir}
  COMMAND sh ${zdx_make_archives} ${Java_JAVA_EXECUTABLE} ${zdx_archive_dir} ${zdx_class_list} ${ZDX_OWN_JAR}
    ${ZDX_H2_JAR} ${ZDX_PGJDBC_JAR}
  VERBATIM
  DEPENDS ${zdx_class_list} ${zdx_make_archives} ${ZDX_OWN_JAR} ${ZDX_H2_JAR} ${ZDX_PGJDBC_JAR}
  COMMENT "Making the Java VM's class-data archives")
add_custom_target(zdx_class_archives ALL DEPENDS ${zdx_archive_dir}/archives.facts)
add_dependencies(zdx_class_archives zdx_java_classes)
install(FILES ${ZDX_OWN_JAR} ${zdx_class_list} ${zdx_make_archives} DESTINATION ${CMAKE_INSTALL_DATADIR}/zandorix)
install(CODE "
  set(zdx_share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zandorix\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
    set(zdx_share \"${CMAKE_INSTALL_DATADIR}/zandorix\")
  endif()
  # Under DESTDIR the files are not yet where they will be: the driver makes
  # the archives at its first connect instead.
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    message(STATUS \"Making the Java VM's class-data archives in \${zdx_share}\")
    execute_process(COMMAND sh \"\${zdx_share}/make-archives.sh\" \"${Java_JAVA_EXECUTABLE}\" \"\${zdx_share}\"
                      \"\${zdx_share}/vm-classes.lst\" \"\${zdx_share}/zandorix-support.jar\"
                      \"${ZDX_H2_JAR}\" \"${ZDX_PGJDBC_JAR}\")
  endif()
")
