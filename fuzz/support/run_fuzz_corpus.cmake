# Copies the seed lists into a fresh corpus and runs the fuzzer for a bounded time.
file(REMOVE_RECURSE ${CORPUS})
file(COPY ${SEEDS}/ DESTINATION ${CORPUS})
execute_process(COMMAND ${FUZZER} -max_total_time=30 -seed=1 -rss_limit_mb=2048 ${CORPUS}
                RESULT_VARIABLE fuzz_result)
if(NOT fuzz_result EQUAL 0)
  message(FATAL_ERROR "fuzzer found a failure (exit ${fuzz_result})")
endif()
