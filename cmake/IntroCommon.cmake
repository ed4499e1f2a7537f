# Project-wide compiler settings and helper functions.

add_compile_options(-Wall -Wextra)
if(INTRO_WERROR)
  add_compile_options(-Werror)
endif()

if(INTRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(INTRO_SANITIZED=1)
endif()

# The thread-checking build (scripts/test.sh's third configuration): ThreadSanitizer over the
# tests labelled "threads" (the replay library's exports from many threads, the binding, the
# Windows services layer).
option(INTRO_THREAD_SANITIZE "Build everything with ThreadSanitizer" OFF)
if(INTRO_THREAD_SANITIZE)
  if(INTRO_SANITIZE)
    message(FATAL_ERROR "INTRO_THREAD_SANITIZE and INTRO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(INTRO_SANITIZED=1)
endif()

if(INTRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "INTRO_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  # Every library is instrumented, so that the fuzzers see the coverage of the code they drive
  # and the sanitizers see its memory accesses; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(INTRO_ROOT ${CMAKE_SOURCE_DIR})
# The folder with the shared test data (68000 vectors, SNDH tunes), beside the project unless
# given (-DINTRO_SHARED_DIR=..., for a checkout elsewhere).
if(NOT INTRO_SHARED_DIR)
  get_filename_component(INTRO_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)
endif()

# The Windows contract's generated files (INTRO_CONTRACT_DIR, INTRO_CONTRACT_INCLUDE_DIRS).
include(WindowsContract)
# The replay library's one status table (replay_status.h beside the contract's files).
include(StatusTable)

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt and was not
# added before.
function(intro_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  get_property(added DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT ${CMAKE_CURRENT_SOURCE_DIR}/${child} IN_LIST added)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# intro_add_fuzz_target(NAME SOURCES src... LIBS lib... [CORPUS dir])
# The sources define LLVMFuzzerTestOneInput. With INTRO_FUZZ (clang) this makes a libFuzzer
# program; otherwise it links the sources against a small driver that replays the corpus and a
# fixed number of pseudo-random and mutated inputs, and registers that driver as a test.
function(intro_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(INTRO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  else()
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} intro_fuzz_driver)
    if(F_CORPUS)
      add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
    else()
      add_test(NAME ${F_NAME} COMMAND ${F_NAME})
    endif()
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# intro_assemble_sndh(OUTPUT tune.sndh SOURCE tune.s [INCLUDE dir...] [DEPENDS file...])
# Assembles a 68000 source into the flat file an SNDH tune is (GNU m68k assembler, then objcopy).
function(intro_assemble_sndh)
  cmake_parse_arguments(A "" "OUTPUT;SOURCE" "INCLUDE;DEPENDS" ${ARGN})
  find_program(INTRO_M68K_AS m68k-linux-gnu-as)
  find_program(INTRO_M68K_OBJCOPY m68k-linux-gnu-objcopy)
  if(NOT INTRO_M68K_AS OR NOT INTRO_M68K_OBJCOPY)
    message(FATAL_ERROR "assembling ${A_SOURCE} needs m68k-linux-gnu-as and -objcopy "
                        "(binutils-m68k-linux-gnu; scripts/setup.sh installs it)")
  endif()
  get_filename_component(dir ${A_OUTPUT} DIRECTORY)
  set(include)
  foreach(dir_included ${A_INCLUDE})
    list(APPEND include -I ${dir_included})
  endforeach()
  add_custom_command(
    OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${INTRO_M68K_AS} -m68000 --register-prefix-optional ${include} ${A_SOURCE}
            -o ${A_OUTPUT}.o
    COMMAND ${INTRO_M68K_OBJCOPY} -O binary ${A_OUTPUT}.o ${A_OUTPUT}
    DEPENDS ${A_SOURCE} ${A_DEPENDS}
    VERBATIM)
endfunction()
