# esttool over the text forms: a line-numbered estimate imported and saved as an estimate file
# carries the line's figures in its job-cost stream (read back with olefile, not libgsf), and
# the saved estimate exports as a plain-text report; unreadable input exits 1.
set(dir ${WORK}/esttool_text_round_trip)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
set(ENV{TOLVANE_REGISTRY} ${dir}/registry)
function(run expected)
  execute_process(COMMAND ${ESTTOOL} ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL expected)
    message(FATAL_ERROR "esttool ${ARGN}: exit ${result}, expected ${expected}: ${error}")
  endif()
endfunction()

# Qty 3, unit CY, material 100, craft CA, 2 hours at labor 50 (rate 25), total-only 150.
file(WRITE ${dir}/old.txt
  "0000001TFoundation work\r\n"
  "0000002C3     CY       100.00        CA 2   50.00       0           150.00      \r\n"
  "0000003S**Subtotal: Foundation\r\n")
run(0 import ${dir}/old.txt ${dir}/new.est)
execute_process(COMMAND ${PYTHON} ${OLEFILE_TOOL} dump ${dir}/new.est OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "olefile could not read the imported estimate")
endif()
string(REGEX MATCH "stream\tQLT-PLAIN\t([0-9a-f]*)" found "${dump}")
if(NOT found)
  message(FATAL_ERROR "no QLT-PLAIN stream:\n${dump}")
endif()
file(WRITE ${dir}/plain.hex "${CMAKE_MATCH_1}")
execute_process(COMMAND ${PYTHON} -c "import sys; sys.stdout.write(bytes.fromhex(open(sys.argv[1]).read()).decode('latin-1'))"
                ${dir}/plain.hex OUTPUT_VARIABLE plain)
foreach(expected
    "TXT|Foundation work"
    "ECST|25.0000|Per Unit|CA|2.0000|CY       |100.0000|50.0000|0.0000|150.0000|3.0000|CA|6.0000|CY       |300.0000|150.0000|0.0000|450.0000|"
    "SMKR|")
  string(FIND "${plain}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "QLT-PLAIN lacks \"${expected}\":\n${plain}")
  endif()
endforeach()

run(0 export ${dir}/new.est ${dir}/report.txt --kind txt --flags 1)
file(READ ${dir}/report.txt report)
string(FIND "${report}" "Construction Estimate With Unit Costs" at)
string(FIND "${report}" "File Name:      new.est" name)
if(NOT at EQUAL 0 OR name EQUAL -1)
  message(FATAL_ERROR "unexpected report (${at}, ${name}):\n${report}")
endif()

file(WRITE ${dir}/bad.txt "not an estimate\n")
run(1 import ${dir}/bad.txt ${dir}/bad.est)
run(2 export ${dir}/new.est ${dir}/report.txt --kind pdf)
file(REMOVE_RECURSE ${dir})
