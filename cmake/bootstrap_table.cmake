# The bootstrap classes, read from the table in launcher/format.h (its
# ROW("class name", RESOURCE_NAME, "class file", class-file version, when) rows), so that the
# build of the classes and the dependencies of the launcher's resource script follow that one
# table.

# Sets out to the table's class files (paths under the folder of the built classes), in order;
# with VERSION v, only those of class-file major version v. Fails the configuration when the
# table has no rows the pattern reads.
function(quorvel_bootstrap_class_files out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION" "")
  file(READ ${PROJECT_SOURCE_DIR}/launcher/format.h header)
  string(REGEX MATCHALL "ROW\\(\"[^\"]+\", *[A-Z0-9_]+, *\"[^\"]+\", *[0-9]+" rows "${header}")
  set(files)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE ".*\"([^\"]+)\", *([0-9]+)$" "\\1" file "${row}")
    string(REGEX REPLACE ".*\"([^\"]+)\", *([0-9]+)$" "\\2" version "${row}")
    if(NOT DEFINED arg_VERSION OR version STREQUAL arg_VERSION)
      list(APPEND files ${file})
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR
      "launcher/format.h: no bootstrap class rows ROW(\"class\", NAME, \"file\", version, when) found")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
