# Makes the replay library's status header from its one table (cmake/contract/status.table) into
# ${INTRO_CONTRACT_DIR}/replay_status.h when the build is configured (again whenever the table or
# osme.h changes), after checking the table: codes, names and C names each used once, only known
# parts named, and the status #defines of libosme's public header (the lines after its
# "/* Statuses. */" comment up to the first empty line) exactly the rows that have a C name.
#
# replay_status.h, in namespace replay::status: one constant per row (`noData = -1`), the part
# bits (`partCore`, `partMachine`, ... `partBinding`), and `rows`, the whole table with its
# texts, read by find(code).

set(INTRO_STATUS_TABLE ${CMAKE_CURRENT_LIST_DIR}/contract/status.table)
set(INTRO_STATUS_C_HEADER ${CMAKE_SOURCE_DIR}/libosme/include/osme/osme.h)
set(intro_status_parts core machine header ice libosme dll binding)

# partCore for core, and so on.
function(intro_status_part_name part out)
  string(SUBSTRING ${part} 0 1 first)
  string(SUBSTRING ${part} 1 -1 rest)
  string(TOUPPER ${first} first)
  set(${out} part${first}${rest} PARENT_SCOPE)
endfunction()

function(intro_status_c_defines out)
  file(STRINGS ${INTRO_STATUS_C_HEADER} lines)
  set(inside OFF)
  set(defines)
  foreach(line IN LISTS lines)
    if(line STREQUAL "/* Statuses. */")
      set(inside ON)
    elseif(inside AND line STREQUAL "")
      break()
    elseif(inside)
      if(NOT line MATCHES "^#define (OSME_[A-Z_]+) \\(?(-?[0-9]+)\\)?")
        message(FATAL_ERROR "osme.h: not a status definition: ${line}")
      endif()
      list(APPEND defines "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${defines}" PARENT_SCOPE)
endfunction()

function(intro_status_table)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${INTRO_STATUS_TABLE} ${INTRO_STATUS_C_HEADER})
  file(STRINGS ${INTRO_STATUS_TABLE} lines)
  set(constants "")
  set(rows "")
  set(codes)
  set(names)
  set(c_rows)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    intro_contract_fields("${line}" f)
    list(LENGTH f count)
    if(NOT count EQUAL 5)
      message(FATAL_ERROR "status.table: not five fields: ${line}")
    endif()
    list(GET f 0 code)
    list(GET f 1 name)
    list(GET f 2 cname)
    list(GET f 3 parts)
    list(GET f 4 text)
    if(NOT code MATCHES "^-?[0-9]+$" OR NOT name MATCHES "^[a-z][A-Za-z0-9]*$" OR text STREQUAL "")
      message(FATAL_ERROR "status.table: bad code, name or text: ${line}")
    endif()
    if(code IN_LIST codes OR name IN_LIST names)
      message(FATAL_ERROR "status.table: code ${code} or name ${name} used twice")
    endif()
    list(APPEND codes ${code})
    list(APPEND names ${name})
    string(REPLACE " " ";" parts "${parts}")
    set(bits "0")
    foreach(part IN LISTS parts)
      if(NOT part IN_LIST intro_status_parts)
        message(FATAL_ERROR "status.table: ${name}: unknown part '${part}'")
      endif()
      intro_status_part_name(${part} constant)
      string(APPEND bits " | ${constant}")
    endforeach()
    if(NOT cname STREQUAL "-")
      if(NOT "libosme" IN_LIST parts)
        message(FATAL_ERROR "status.table: ${name} has a C name but libosme does not report it")
      endif()
      list(APPEND c_rows "${cname}=${code}")
    elseif("libosme" IN_LIST parts)
      message(FATAL_ERROR "status.table: ${name}: libosme reports it, it needs a C name")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(APPEND constants "inline constexpr int ${name} = ${code};\n")
    string(APPEND rows "    {${code}, \"${name}\", ${bits}, \"${text}\"},\n")
  endforeach()
  intro_status_c_defines(c_defines)
  list(SORT c_rows)
  list(SORT c_defines)
  if(NOT c_rows STREQUAL c_defines)
    message(FATAL_ERROR "osme.h's statuses (${c_defines}) are not the table's (${c_rows}): "
                        "change cmake/contract/status.table and osme.h together")
  endif()
  set(parts_code "")
  set(bit 1)
  foreach(part IN LISTS intro_status_parts)
    intro_status_part_name(${part} constant)
    string(APPEND parts_code "inline constexpr unsigned ${constant} = ${bit};\n")
    math(EXPR bit "${bit} * 2")
  endforeach()
  file(CONFIGURE OUTPUT ${INTRO_CONTRACT_DIR}/replay_status.h CONTENT
"// Made by the build from cmake/contract/status.table: do not edit.
#pragma once

namespace replay::status {

${constants}
// The parts that report a status, as bits.
${parts_code}
struct Row {
    int code;
    const char* name;
    unsigned parts;
    const char* text;
};

inline constexpr Row rows[] = {
${rows}};

// The row of a code; null for a number that is no status.
constexpr const Row* find(int code) {
    for (const Row& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace replay::status
" @ONLY)
endfunction()

intro_status_table()
