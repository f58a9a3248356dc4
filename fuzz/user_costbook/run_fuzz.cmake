# Writes fresh seed user costbooks into the corpus and runs the fuzzer for a bounded time.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${SEED} ${CORPUS} RESULT_VARIABLE seed_result)
if(NOT seed_result EQUAL 0)
  message(FATAL_ERROR "seed user costbooks not written")
endif()
execute_process(COMMAND ${FUZZER} -max_total_time=30 -seed=1 -rss_limit_mb=2048 ${CORPUS}
                RESULT_VARIABLE fuzz_result)
if(NOT fuzz_result EQUAL 0)
  message(FATAL_ERROR "fuzzer found a failure (exit ${fuzz_result})")
endif()
