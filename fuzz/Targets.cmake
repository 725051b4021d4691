# The fuzz targets, one per reader of outside input: <name>_fuzz.cpp holds the entry function,
# corpus/<name>/ the inputs kept for it (seeds and every crash found). Each name is followed by
# the libraries its reader lives in.
set(QV_FUZZ_TARGETS
  markup:qv_skin
  layout:qv_skin,qv_resources
  skinzip:qv_skin
  ini:qv_platform
  installinfo:qv_service_client
  channelfile:qv_channel_cipher
  extract7z:qv_engine
  packagecoders:qv_package_coders
  reportrecord:qv_cloud_service
  registry:qv_platform)

# add_qv_fuzz_executable(<executable> <target name> [extra sources...])
function(add_qv_fuzz_executable exe name)
  set(libs "")
  foreach(entry ${QV_FUZZ_TARGETS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 candidate)
    if(candidate STREQUAL name)
      list(GET parts 1 libs)
      string(REPLACE "," ";" libs ${libs})
    endif()
  endforeach()
  add_executable(${exe} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/fuzz/FuzzSupport.cpp ${ARGN})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${libs})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# The names alone.
set(QV_FUZZ_NAMES "")
foreach(entry ${QV_FUZZ_TARGETS})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(APPEND QV_FUZZ_NAMES ${name})
endforeach()
