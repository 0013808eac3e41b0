# Puts the driver's compiled Java classes into a jar and writes the jar's
# digest into a header for the library:
#   cmake -DCLASSES=<folder> -DJAR=<jar> -DHEADER=<header> -P own_jar.cmake
# A zip of the classes alone, in the order of their names and with one
# fixed time, so that the same classes always make the same jar (and the
# class-data archives made for it stay valid across builds).
file(GLOB_RECURSE classes RELATIVE "${CLASSES}" "${CLASSES}/*.class")
list(SORT classes)
get_filename_component(dir "${JAR}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${JAR}.tmp" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
                  -- ${classes}
                WORKING_DIRECTORY "${CLASSES}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "Can't make ${JAR}")
endif()
file(COPY_FILE "${JAR}.tmp" "${JAR}" ONLY_IF_DIFFERENT)
file(REMOVE "${JAR}.tmp")
file(MD5 "${JAR}" md5)
file(WRITE "${HEADER}.tmp" "// Generated: the jar of the driver's own classes and its digest; do not edit.
#pragma once
static const char kSupportJarName[] = \"zandorix-support.jar\";
static const char kSupportJarMd5[] = \"${md5}\";
")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")
