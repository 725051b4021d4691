# The normal build replays every kept input of each fuzz target through its entry function: a
# CTest test per target, label "fuzz", fast and deterministic, no sanitizer needed.
include(${CMAKE_SOURCE_DIR}/fuzz/Targets.cmake)
foreach(name ${QV_FUZZ_NAMES})
  add_qv_fuzz_executable(fuzz_replay_${name} ${name} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
  add_test(NAME fuzz.${name} COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300
                       ENVIRONMENT "QV_BACKEND=headless")
endforeach()
