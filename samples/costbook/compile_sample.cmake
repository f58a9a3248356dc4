# Compiles the sample costbook; any error or warning fails the build and removes the outputs.
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${COMPILER} --source ${SOURCE}/SampleBook.txt --labor ${SOURCE}/SampleLabor.txt
          --index ${SOURCE}/SampleIndex.txt --out ${OUT}/Sample.cbk --xml
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  if(EXISTS ${OUT}/Sample.err)
    file(READ ${OUT}/Sample.err listing)
    message(STATUS "Sample.err:\n${listing}")
  endif()
  file(REMOVE ${OUT}/Sample.cbk ${OUT}/Sample.idx ${OUT}/Sample.cbk.xml)
  message(FATAL_ERROR "the sample costbook did not compile cleanly (cbkcompile exit ${result})")
endif()
