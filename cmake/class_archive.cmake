# Makes the Java VM's class-data archives and their facts (read by
# libsrc/drv_jdbc/vm/j-vmarchive.cpp), run by the build with cmake -P:
#   -DJAVA=<java launcher> -DLIST=<dist/vm-classes.lst> -DOUT=<folder>
#   -DJARS=<jar;jar...>
# Two archives, each the JDK's default classes and those of LIST: jdk.jsa
# with no class path (it fits any), jdbc.jsa with the JARS as its class path
# (it fits a class path that begins with them, in that order). Each is tried
# once by the VM that made it, which must start from it with the options the
# driver gives beside it; the facts then name that VM and the files the
# archives need unchanged. Where the JDK cannot make or map an archive, none
# is left and the driver starts its VM without: the build goes on.
cmake_minimum_required(VERSION 3.20)

file(REAL_PATH "${JAVA}" java)
get_filename_component(home "${java}/../.." ABSOLUTE)
set(libjvm "${home}/lib/server/libjvm.so")
set(modules "${home}/lib/modules")
file(MAKE_DIRECTORY "${OUT}")
file(REMOVE "${OUT}/archives.facts" "${OUT}/jdk.jsa" "${OUT}/jdbc.jsa")
if(NOT EXISTS "${libjvm}" OR NOT EXISTS "${modules}")
  message(WARNING "No class-data archive: ${home} has no lib/server/libjvm.so or lib/modules")
  return()
endif()

# The JDK's own list first, so that the archive holds what its default one
# does.
set(list "${OUT}/classes.lst")
file(READ "${home}/lib/classlist" jdk_list)
file(READ "${LIST}" ours)
file(WRITE "${list}" "${jdk_list}\n${ours}")

function(fact_of out path)
  file(SIZE "${path}" size)
  file(TIMESTAMP "${path}" mtime "%s" UTC)
  set(${out} "${size} ${mtime}" PARENT_SCOPE)
endfunction()

set(jars)
foreach(jar ${JARS})
  if(EXISTS "${jar}")
    list(APPEND jars "${jar}")
  endif()
endforeach()
string(REPLACE ";" ":" class_path "${jars}")

set(facts "vm ${libjvm}\n")
foreach(file "${libjvm}" "${modules}")
  fact_of(f "${file}")
  string(APPEND facts "file ${file} ${f}\n")
endforeach()
set(made 0)
foreach(archive jdk jdbc)
  set(cp_args)
  if(archive STREQUAL "jdbc")
    if(NOT jars)
      continue()
    endif()
    set(cp_args -cp "${class_path}")
  endif()
  set(jsa "${OUT}/${archive}.jsa")
  execute_process(COMMAND "${java}" -Xshare:dump "-XX:SharedClassListFile=${list}" "-XX:SharedArchiveFile=${jsa}"
                    ${cp_args}
                  RESULT_VARIABLE dumped OUTPUT_FILE "${OUT}/${archive}.log" ERROR_FILE "${OUT}/${archive}.log")
  # The trial: the VM maps it (-Xshare:on refuses to start otherwise) with
  # the options the driver gives beside it.
  if(dumped EQUAL 0)
    execute_process(COMMAND "${java}" -Xshare:on "-XX:SharedArchiveFile=${jsa}" -Xlog:cds*=off ${cp_args} -version
                    RESULT_VARIABLE tried OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT dumped EQUAL 0 OR NOT tried EQUAL 0)
    message(WARNING "No class-data archive ${archive}.jsa: the VM refused it (${OUT}/${archive}.log)")
    file(REMOVE "${jsa}")
    continue()
  endif()
  fact_of(f "${jsa}")
  string(APPEND facts "archive ${archive}.jsa ${f}")
  if(archive STREQUAL "jdbc")
    string(APPEND facts " ${class_path}")
  endif()
  string(APPEND facts "\n")
  if(archive STREQUAL "jdbc")
    foreach(jar ${jars})
      fact_of(f "${jar}")
      string(APPEND facts "file ${jar} ${f}\n")
    endforeach()
  endif()
  math(EXPR made "${made} + 1")
endforeach()
if(made EQUAL 0)
  return()
endif()
file(WRITE "${OUT}/archives.facts" "${facts}")
