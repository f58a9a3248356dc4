# Compiles the fuzz seeds' large costbook; any error or warning fails the build and removes it.
execute_process(
  COMMAND ${COMPILER} --source ${SOURCE} --labor ${LABOR} --index ${INDEX} --out ${OUT}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  get_filename_component(stem ${OUT} NAME_WLE)
  get_filename_component(folder ${OUT} DIRECTORY)
  file(REMOVE ${OUT} ${folder}/${stem}.idx)
  message(FATAL_ERROR "the fuzz seeds' large costbook did not compile cleanly (cbkcompile exit ${result})")
endif()
