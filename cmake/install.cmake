# cmake --install: both driver libraries, and beside them what registers
# them with unixODBC:
#   <libdir>/libqorvadrvu.so, <libdir>/libqorvadrv.so
#   <datadir>/zandorix/odbcinst.ini.template  both builds, for odbcinst -i -d -f
#   <datadir>/zandorix/odbc.ini.sample        an H2, a PostgreSQL and a jTDS data source
#   <datadir>/zandorix/registry.ini           the registry file naming the Java library folder
#   <datadir>/zandorix/java/jtds-1.2.8.jar    a link to Debian's jTDS jar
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
