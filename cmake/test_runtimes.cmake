# The Java runtimes the tests run on, decided once for every test folder, and the stand-in test of
# a group whose needs are missing.
#
# QUORVEL_JDK17 (default /usr/lib/jvm/java-17-openjdk-amd64; scripts/install-deps.sh installs it)
# is required: the groups that need it fail, saying so, when it is not there. QUORVEL_JDK25
# (default /usr/lib/jvm/temurin-25-jdk-amd64) is no Debian 12 package, so the project's scripts
# cannot install it: when the folder holds no JDK 25, its tests are not registered and
# QUORVEL_NOT_RUN_FILE says so in one line, which scripts/test.sh prints at the end of the run.
# Both are read from the environment at every configure, so that `QUORVEL_JDK25=/opt/jdk-25 bash
# scripts/test.sh` (or a folder that holds none, to hide it) takes effect on the next run.

# The feature version of the JDK in home (its release file's JAVA_VERSION), or "" when home holds
# no JDK with a server VM, a java and a javac.
function(quorvel_jdk_feature home out)
  set(${out} "" PARENT_SCOPE)
  if(NOT home OR NOT EXISTS ${home}/release OR NOT EXISTS ${home}/bin/java OR NOT EXISTS ${home}/bin/javac
     OR NOT EXISTS ${home}/lib/server/libjvm.so)
    return()
  endif()
  file(STRINGS ${home}/release version REGEX "^JAVA_VERSION=")
  if(version MATCHES "^JAVA_VERSION=\"(1\\.)?([0-9]+)")
    set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
  endif()
endfunction()

foreach(feature 17 25)
  if(DEFINED ENV{QUORVEL_JDK${feature}})
    set(QUORVEL_JDK${feature} "$ENV{QUORVEL_JDK${feature}}")
  elseif(feature EQUAL 17)
    set(QUORVEL_JDK${feature} /usr/lib/jvm/java-17-openjdk-amd64)
  else()
    set(QUORVEL_JDK${feature} /usr/lib/jvm/temurin-25-jdk-amd64)
  endif()
  quorvel_jdk_feature("${QUORVEL_JDK${feature}}" found)
  if(found EQUAL feature)
    set(QUORVEL_HAVE_JDK${feature} ON)
  else()
    set(QUORVEL_HAVE_JDK${feature} OFF)
  endif()
endforeach()

set(QUORVEL_NOT_RUN_FILE ${CMAKE_BINARY_DIR}/tests-not-run.txt)
if(QUORVEL_HAVE_JDK25)
  file(REMOVE ${QUORVEL_NOT_RUN_FILE})
else()
  file(WRITE ${QUORVEL_NOT_RUN_FILE}
    "JDK 25 coverage was not run: no JDK 25 at ${QUORVEL_JDK25} (set QUORVEL_JDK25 to the folder of one)\n")
endif()
# What the test programs read: the folder of each JDK, empty for a JDK 25 that is not there.
set(QUORVEL_JDK_TEST_ENV QUORVEL_JDK17=${QUORVEL_JDK17})
if(QUORVEL_HAVE_JDK25)
  list(APPEND QUORVEL_JDK_TEST_ENV QUORVEL_JDK25=${QUORVEL_JDK25})
else()
  list(APPEND QUORVEL_JDK_TEST_ENV QUORVEL_JDK25=)
endif()

# A test named name that fails at once, printing why its group cannot run: it stands in the run
# for the tests that could not be registered, so that the run fails instead of dropping them.
function(quorvel_missing_test name why)
  add_test(NAME ${name} COMMAND /bin/sh -c "echo \"$1\" >&2; exit 1" missing "${name} cannot run: ${why}")
endfunction()
