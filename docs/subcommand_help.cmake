# Writes a help2man include file with the help of every subcommand of vek:
#   cmake -DVEK=path/to/vek -DOUT=file.h2m -P subcommand_help.cmake
set(text "[SUBCOMMANDS]\n")
foreach(sub play render convert info check dump)
  execute_process(COMMAND ${VEK} ${sub} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VEK} ${sub} --help failed")
  endif()
  # Lines starting with a dot or a quote would be read as roff requests.
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND text ".SS \"vek ${sub}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUT} "${text}")
