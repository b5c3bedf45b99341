# Host-build part of the doubles' folder (included by tests/win/CMakeLists.txt in the host build):
# runs the self-test of each Windows architecture under Wine, in a prefix of its own.
set(double_prefix ${CMAKE_BINARY_DIR}/tests/win/double-prefix)
set(double_runner ${CMAKE_CURRENT_LIST_DIR}/run_selftest.sh)
add_test(NAME double.prefix COMMAND bash ${double_runner} --prepare ${double_prefix})
set_tests_properties(double.prefix PROPERTIES FIXTURES_SETUP double_prefix TIMEOUT 300)
foreach(arch IN LISTS QUORVEL_WINDOWS_ARCHS)
  add_test(NAME double.selftest.${arch}
    COMMAND bash ${double_runner} ${double_prefix}
      ${QUORVEL_WINDOWS_BIN_${arch}}/jvm_double/jvm_double_selftest.exe
      ${CMAKE_BINARY_DIR}/tests/win/double-work-${arch} ${QUORVEL_BOOTSTRAP_DIR})
  set_tests_properties(double.selftest.${arch} PROPERTIES FIXTURES_REQUIRED double_prefix TIMEOUT 300)
endforeach()
foreach(arch IN LISTS QUORVEL_WINDOWS_ARCHS)
  add_test(NAME double.exports.${arch}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_exports.py ${arch} ${QUORVEL_WINDOWS_BIN_${arch}})
endforeach()
