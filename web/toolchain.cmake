# Cross-compiles the project to WebAssembly with the system's emscripten:
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=web/toolchain.cmake
# (scripts/web.sh does this). The root CMakeLists.txt then builds only the
# browser module and its page (web/CMakeLists.txt).

find_program(VEK_EMCC emcc REQUIRED)
# The emcc on the path may be a wrapper script: its real home holds the
# platform file.
get_filename_component(vek_emcc_real "${VEK_EMCC}" REALPATH)
get_filename_component(vek_emscripten_root "${vek_emcc_real}" DIRECTORY)
if(NOT EXISTS "${vek_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "emscripten's CMake platform file is not beside ${vek_emcc_real}")
endif()

# emcc's JavaScript passes (run when CMake tries the compiler) need the
# system's node modules (acorn), which a node not installed from the
# distribution does not look in by itself.
if(EXISTS /usr/share/nodejs AND NOT "$ENV{NODE_PATH}" MATCHES "/usr/share/nodejs")
  set(ENV{NODE_PATH} "/usr/share/nodejs:$ENV{NODE_PATH}")
endif()

include("${vek_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
