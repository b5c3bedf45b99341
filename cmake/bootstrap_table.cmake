# The class files of the bootstrap classes, read from the table in launcher/format.h (its
# ROW("class name", RESOURCE_NAME, "class file", when) lines), so that the build of the classes
# and the dependencies of the launcher's resource script follow that one table.
function(quorvel_bootstrap_class_files out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/launcher/format.h rows REGEX "^ *ROW\\(\"")
  set(files)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ *ROW\\(\"[^\"]+\", *[A-Z0-9_]+, *\"([^\"]+)\",")
      message(FATAL_ERROR "launcher/format.h: a bootstrap row that is not ROW(\"class\", NAME, \"file\", when): ${row}")
    endif()
    list(APPEND files ${CMAKE_MATCH_1})
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "launcher/format.h: no bootstrap class rows found")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
