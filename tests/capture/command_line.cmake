# Runs the capture tool (CAPTURE) on bad and good command lines, writing into SCRATCH.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# expect(CODE PATTERN args...): the tool must exit with CODE and say something matching PATTERN.
function(expect code pattern)
  execute_process(COMMAND ${CAPTURE} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc STREQUAL code)
    message(FATAL_ERROR "capture ${ARGN}: exit ${rc}, expected ${code}\n${out}${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "capture ${ARGN}: said '${out}${err}', expected '${pattern}'")
  endif()
endfunction()

expect(2 "no output folder or no frames given")
expect(2 "no output folder or no frames given" ${SCRATCH})
expect(2 "not a folder: ${SCRATCH}/missing" ${SCRATCH}/missing 1)
expect(2 "not a folder: " ${CMAKE_CURRENT_LIST_FILE} 1)
expect(2 "not a frame: 0" ${SCRATCH} 0)
expect(2 "not a frame: launcher-x" ${SCRATCH} launcher-x)
expect(2 "not a frame: splash-" ${SCRATCH} splash-)
expect(2 "not a frame: 1234567890123" ${SCRATCH} 1234567890123)
expect(2 "--seed needs a number" ${SCRATCH} 1 --seed)
expect(2 "not a seed: -3" --seed -3 ${SCRATCH} 1)
file(GLOB written ${SCRATCH}/*)
if(written)
  message(FATAL_ERROR "a refused command line wrote ${written}")
endif()

# Frames of each stage, each file named on standard output.
expect(0 "launcher-2\\.png\n.*splash-1\\.png\n.*frame-3\\.png\n" --seed 5 ${SCRATCH} 3 splash-1
       launcher-2)
foreach(f launcher-2 splash-1 frame-3)
  file(READ ${SCRATCH}/${f}.png head LIMIT 8 HEX)
  if(NOT head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${f}.png is not a PNG file")
  endif()
endforeach()
expect(1 "the splash has only [0-9]+ frames" ${SCRATCH} splash-100000)
