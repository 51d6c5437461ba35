# What the fuzz targets run on an input: built into the fuzz harness library
# and into the regression tests that replay findings (tests/fuzz_regressions),
# which the ordinary builds make without this folder.
set(VEK_FUZZ_HARNESS_SOURCES)
foreach(source song_run short_play song_memory image_check check_input vek_input xm_input info_input lib_input port_input mix_input)
  list(APPEND VEK_FUZZ_HARNESS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
# The library's C API, compiled in as libvek's own objects are (the shared
# library cannot take the fuzzers' instrumentation, whose runtime lives in
# the program).
set(vek_fuzz_api_source ${PROJECT_SOURCE_DIR}/player/vek_api.cpp)
list(APPEND VEK_FUZZ_HARNESS_SOURCES ${vek_fuzz_api_source})
set_source_files_properties(${vek_fuzz_api_source} PROPERTIES COMPILE_DEFINITIONS VEK_VERSION_STRING="${PROJECT_VERSION}")
