// The bundled demo song, as the native build made it.
#include <cstddef>

#include "web/web_export.h"

extern "C" const unsigned char vek_web_demo_bytes[];
extern "C" const unsigned long vek_web_demo_bytes_size;

VEK_WEB_EXPORT(vek_web_demo_song) const unsigned char* vek_web_demo_song() { return vek_web_demo_bytes; }
VEK_WEB_EXPORT(vek_web_demo_song_size) size_t vek_web_demo_song_size() { return vek_web_demo_bytes_size; }
