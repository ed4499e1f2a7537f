# The replay library as a real Windows DLL, cross-compiled with mingw-w64 from the same sources as
# the host libraries: PE32+ for x86-64 and PE32 for i686. No C runtime: its own entry point and
# memory functions (runtime.cpp), imports from KERNEL32, USER32 and DSOUND only. Data is not split
# into sections of its own: on PE targets that would move zero-filled storage into the image.
#
# Produces ${REPLAY_DLL_x86_64} and ${REPLAY_DLL_i686} (cache variables) and the targets
# replay_dll_x86_64 / replay_dll_i686. The x86-64 DLL is required (the program embeds it on this
# machine); the i686 one is built where its cross compiler exists.

set(dll_dir ${CMAKE_CURRENT_SOURCE_DIR}/dll)
set(replay_dll_core_targets replay_m68k replay_ym replay_mfp replay_ste replay_audio replay_ice
    replay_sndh replay_machine replay_api)
set(replay_dll_sources)
foreach(t ${replay_dll_core_targets})
  get_target_property(srcs ${t} SOURCES)
  get_target_property(dir ${t} SOURCE_DIR)
  foreach(s ${srcs})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    if(s MATCHES "\\.cpp$")
      list(APPEND replay_dll_sources ${s})
    endif()
  endforeach()
endforeach()
list(APPEND replay_dll_sources ${dll_dir}/runtime.cpp ${dll_dir}/library.cpp)

function(replay_add_dll arch triple entry required)
  # A build nested in another one (the Windows programs built beside the Linux build) takes the
  # DLL that the outer build made instead of compiling it again.
  if(REPLAY_DLL_PREBUILT_${arch})
    add_custom_target(replay_dll_${arch})
    set(REPLAY_DLL_${arch} ${REPLAY_DLL_PREBUILT_${arch}} CACHE INTERNAL "The ${arch} replay DLL")
    return()
  endif()
  find_program(REPLAY_${arch}_CXX ${triple}-g++)
  find_program(REPLAY_${arch}_DLLTOOL ${triple}-dlltool)
  if(NOT REPLAY_${arch}_CXX OR NOT REPLAY_${arch}_DLLTOOL)
    if(required)
      message(FATAL_ERROR "the replay DLL needs ${triple}-g++ and ${triple}-dlltool "
                          "(scripts/setup.sh installs them)")
    endif()
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/dll/${arch})
  # No loop turned into a call of a memory or string function: the DLL's own memcpy, memset and
  # strlen are such loops, and would otherwise call themselves. The runtime, which defines the C
  # library's functions, is built freestanding as well; the core is not, as that would take the
  # compiler's inline expansions of the small fixed-size copies and of the square root away from
  # it (the library thread's processor time more than doubled).
  set(flags -std=c++20 -O3 -fno-tree-loop-distribute-patterns -ffp-contract=off
      -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-math-errno
      -fno-asynchronous-unwind-tables -ffunction-sections -Wall -Wextra
      -DM68K_FREESTANDING=1 -I${CMAKE_CURRENT_SOURCE_DIR} -I${CMAKE_CURRENT_SOURCE_DIR}/include
      -I${CMAKE_CURRENT_SOURCE_DIR}/m68k/include -I${CMAKE_SOURCE_DIR})
  foreach(dir ${INTRO_CONTRACT_INCLUDE_DIRS})
    list(APPEND flags -I${dir})
  endforeach()
  if(INTRO_WERROR)
    list(APPEND flags -Werror)
  endif()
  set(kill_at)
  set(symbol_prefix)
  if(arch STREQUAL "i686")
    set(symbol_prefix _)
    # SSE arithmetic (the same rounding as the x86-64 builds) and stacks realigned on entry, as
    # the system calls threads and exports with 4-byte alignment only.
    list(APPEND flags -msse2 -mfpmath=sse -mstackrealign)
    set(kill_at -k)
  endif()
  set(objects)
  foreach(src ${replay_dll_sources})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" name ${rel})
    set(obj ${out}/obj/${name}.o)
    set(source_flags)
    if(src STREQUAL "${dll_dir}/runtime.cpp")
      set(source_flags -ffreestanding)
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/obj
      # A compiler launcher (a cache, for instance) given to the host build serves these too.
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${REPLAY_${arch}_CXX} ${flags} ${source_flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Cross-compiling ${rel} for the ${arch} replay DLL"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(import_libs)
  # The import libraries, from the Windows contract's definitions.
  foreach(lib kernel32 user32 dsound)
    set(def ${INTRO_CONTRACT_DIR}/${arch}/${lib}.def)
    add_custom_command(
      OUTPUT ${out}/lib${lib}.a
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${REPLAY_${arch}_DLLTOOL} ${kill_at} -d ${def} -l ${out}/lib${lib}.a
      DEPENDS ${def}
      VERBATIM)
    list(APPEND import_libs ${out}/lib${lib}.a)
  endforeach()
  # The runtime's memory and string functions stay in the image whether or not the core calls
  # them today, and the link map records where each lies, so that the tests can read and run them.
  set(keep_runtime)
  foreach(fn memcpy memmove memset memcmp memchr strlen)
    list(APPEND keep_runtime -Wl,--undefined=${symbol_prefix}${fn})
  endforeach()
  set(dll ${out}/osme.dll)
  add_custom_command(
    OUTPUT ${dll} ${out}/osme.map
    COMMAND ${REPLAY_${arch}_CXX} -shared -nostdlib -s -Wl,--entry,${entry} -Wl,--gc-sections
            -Wl,--image-base,0x10000000 -Wl,--no-insert-timestamp -Wl,-Map=${out}/osme.map
            ${keep_runtime} -o ${dll} ${objects} ${import_libs} -lgcc
    DEPENDS ${objects} ${import_libs}
    COMMENT "Linking the ${arch} replay DLL"
    VERBATIM)
  add_custom_target(replay_dll_${arch} DEPENDS ${dll})
  set(REPLAY_DLL_${arch} ${dll} CACHE INTERNAL "The ${arch} replay DLL")
endfunction()

replay_add_dll(x86_64 x86_64-w64-mingw32 replayLibraryEntry TRUE)
replay_add_dll(i686 i686-w64-mingw32 _replayLibraryEntry@12 FALSE)
