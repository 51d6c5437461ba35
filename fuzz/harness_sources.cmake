# What the fuzz targets run on an input: built into the fuzz harness library
# and into the regression tests that replay findings (tests/fuzz_regressions),
# which the ordinary builds make without this folder.
set(VEK_FUZZ_HARNESS_SOURCES)
foreach(source song_run short_play song_memory image_check check_input vek_input xm_input info_input port_input mix_input)
  list(APPEND VEK_FUZZ_HARNESS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
