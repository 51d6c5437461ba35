// The regression tests replay findings through the very code the fuzz
// targets run on an input. The ordinary builds have no fuzz library (its
// folder is built only for the fuzzers), so its sources join this test
// program here.
#include "fuzz/port_input.cpp"
#include "fuzz/song_run.cpp"
#include "fuzz/vek_input.cpp"
#include "fuzz/xm_input.cpp"
