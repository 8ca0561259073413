# The engine's layout check, run by ctest: cmake -DENGINE_DIR=<engine folder> -P CheckLayout.cmake
#
# Every source of the engine lies in one of its six stage folders, and its includes of engine
# headers point one way: core uses nothing else; theory and bundle use core; render uses core,
# theory and bundle; native and offline use render and what it uses. Fails with the offending
# files and lines.

cmake_policy(SET CMP0057 NEW)

set(allowed_core core)
set(allowed_theory core theory)
set(allowed_bundle core bundle)
set(allowed_render core theory bundle render)
set(allowed_offline core theory bundle render offline)
set(allowed_native core theory bundle render native)
set(stages core theory bundle render offline native)

set(problems "")

file(GLOB loose RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
foreach(file IN LISTS loose)
  string(APPEND problems "  ${file}: lies outside the stage folders\n")
endforeach()

foreach(stage IN LISTS stages)
  file(GLOB_RECURSE sources RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/${stage}/*.h" "${ENGINE_DIR}/${stage}/*.cpp")
  foreach(file IN LISTS sources)
    file(STRINGS "${ENGINE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "\"engine/([A-Za-z]+)/")
        string(APPEND problems "  ${file}: ${line} (not a stage folder)\n")
        continue()
      endif()
      if(NOT CMAKE_MATCH_1 IN_LIST allowed_${stage})
        string(APPEND problems "  ${file}: ${line} (${stage} may use: ${allowed_${stage}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "engine layout:\n${problems}")
endif()
message(STATUS "engine layout: every include points the allowed way")
