# Warning exceptions for the framework's own translation units, and for nothing else.
#
# JUCE modules are compiled inside the targets that link them (each module's .cpp files come in as
# interface sources), so they get the same warning flags as the project's sources. GCC 12 reports
# false positives in them: -Wdangling-pointer on ListenerList::call, which links the address of a
# local iterator into the list and unlinks it again before returning. Those sources, and only
# those, are compiled without that warning, and with -Wno-error so a warning a newer compiler finds
# in the framework never fails a CANTIVO_WARNINGS_AS_ERRORS build. The project's sources keep
# every warning of juce_recommended_warning_flags.
#
# Source file properties belong to the directory whose targets compile the file, so the exceptions
# are set in every directory of the project: this file is included at the end of the top-level
# CMakeLists.txt, once all of them exist. Options are appended, after any a directory set itself.

function(cantivo_directories_below dir out)
  set(found "${dir}")
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    cantivo_directories_below("${child}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB cantivo_framework_sources "${JUCE_MODULES_DIR}/*/*.cpp")
if(NOT cantivo_framework_sources)
  message(FATAL_ERROR "No module sources found under JUCE_MODULES_DIR (${JUCE_MODULES_DIR})")
endif()

cantivo_directories_below("${PROJECT_SOURCE_DIR}" cantivo_project_directories)
set_property(SOURCE ${cantivo_framework_sources}
  DIRECTORY ${cantivo_project_directories}
  APPEND PROPERTY COMPILE_OPTIONS
    -Wno-error
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
