# cbkcompile's exit codes: 1 for a run with errors (listing written, book kept), 2 for a run that
# did not start, 2 for an aborted run (no book left).
set(dir ${WORK}/cbkcompile_exit_codes)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
function(expect code)
  execute_process(COMMAND ${COMPILER} ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL code)
    message(FATAL_ERROR "cbkcompile ${ARGN}: exit ${result}, expected ${code}")
  endif()
endfunction()
expect(1 --source ${DATA}/compiler_lines.txt --labor ${DATA}/compiler_labor.txt --index ${DATA}/compiler_index.txt
       --out ${dir}/Lines.cbk)
if(NOT EXISTS ${dir}/Lines.cbk OR NOT EXISTS ${dir}/Lines.err)
  message(FATAL_ERROR "a run with errors keeps its book and listing")
endif()
expect(2 --source ${dir}/missing.txt --labor ${DATA}/compiler_labor.txt --index ${DATA}/compiler_index.txt
       --out ${dir}/Missing.cbk)
file(WRITE ${dir}/noheader.txt "TXT| |no header\n")
expect(2 --source ${dir}/noheader.txt --labor ${DATA}/compiler_labor.txt --index ${DATA}/compiler_index.txt
       --out ${dir}/NoHeader.cbk)
if(EXISTS ${dir}/NoHeader.cbk)
  message(FATAL_ERROR "an aborted run leaves no book")
endif()
expect(2 --source ${dir}/noheader.txt)
file(REMOVE_RECURSE ${dir})
