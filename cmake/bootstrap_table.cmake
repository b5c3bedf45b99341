# The class files of the bootstrap classes, read from the table in launcher/format.h (its
# ROW("class name", RESOURCE_NAME, "class file", when) rows), so that the build of the classes
# and the dependencies of the launcher's resource script follow that one table.
function(quorvel_bootstrap_class_files out)
  file(READ ${PROJECT_SOURCE_DIR}/launcher/format.h header)
  string(REGEX MATCHALL "ROW\\(\"[^\"]+\", *[A-Z0-9_]+, *\"[^\"]+\"" rows "${header}")
  set(files)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" file "${row}")
    list(APPEND files ${file})
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "launcher/format.h: no bootstrap class rows ROW(\"class\", NAME, \"file\", when) found")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
