# The framework: every JUCE module the project uses, each compiled once per build.
#
# JUCE's module targets (juce::juce_core and the rest) carry their sources as interface sources, so
# every target that links one compiles that module, and every module below it, again. Here each
# module gets one static library instead, framework_<module> (alias framework::<module>), that holds
# the module's sources and links the libraries of the modules it depends on. The engine, the
# plug-in's shared code, the tools and the tests link these, so a binary takes each module from one
# library. JUCE's module targets then lose their sources and keep the rest (include paths,
# definitions, system libraries), which the libraries hand on: a target that linked one directly
# would compile no second copy but fail to link.
#
# Every module is compiled alike, as in one shared-code target:
# - with the framework's switches (cantivo_juce_options), which the libraries hand on to every
#   target that includes a module header, so the framework and its users see the same classes;
# - with every module of the list available, whichever links it: some modules add features when
#   another is there. The GUI module embeds foreign X windows (as hosts embed the plug-in's window)
#   only with juce_gui_extra, so whoever links juce_gui_basics links juce_gui_extra too;
# - with the project's warning flags, under the framework's exceptions: GCC 12 reports false
#   positives in its sources (-Wdangling-pointer on ListenerList::call, which links the address of a
#   local iterator into the list and unlinks it again before returning), so that warning is off,
#   and no warning in the framework fails a CANTIVO_WARNINGS_AS_ERRORS build. These libraries hold
#   the framework's sources only: the project's sources keep every warning.
# The plug-in's settings (JucePlugin_*) are not among the definitions: only the plug-in's shared
# code and its format wrappers see them. The framework's Linux sources read one of them, the
# plug-in's name, for the Standalone app's JACK client, which cantivo_juce_options names instead.
#
# A target that needs a module with other settings adds a library of its own with
# cantivo_add_framework_library and links it instead of framework::<module>: the console host of
# the tests takes juce_audio_processors with VST3 hosting on, which the plug-in does not carry.

# The framework's switches, for every library here and everything that includes a module header.
add_library(cantivo_juce_options INTERFACE)
target_compile_definitions(cantivo_juce_options INTERFACE
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_OGGVORBIS=0
  # The piano samples are FLAC (decoded with the system's libFLAC).
  JUCE_USE_FLAC=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_JACK_CLIENT_NAME="${PROJECT_NAME}")

# The modules the project uses. The GUI module comes first: it is the longest compile by far (about
# a minute on its own), and Ninja starts ready jobs in the order the build file lists them, so it
# then compiles alongside the others rather than after them.
set(CANTIVO_FRAMEWORK_MODULES
  juce_gui_basics
  juce_core
  juce_events
  juce_data_structures
  juce_graphics
  juce_gui_extra
  juce_audio_basics
  juce_audio_formats
  juce_audio_devices
  juce_audio_processors
  juce_audio_utils
  juce_dsp)

set(CANTIVO_FRAMEWORK_AVAILABLE ${CANTIVO_FRAMEWORK_MODULES})
list(TRANSFORM CANTIVO_FRAMEWORK_AVAILABLE REPLACE "^(.+)$" "JUCE_MODULE_AVAILABLE_\\1=1")

# cantivo_add_framework_library(<name> <module> [DEFINITIONS <definition>...]) adds the static
# library <name> of the module's sources, compiled as described above with the given definitions on
# top (handed on to the library's users as well), linking the framework libraries of the modules it
# depends on. It is built only for the targets that link it.
function(cantivo_add_framework_library name module)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINITIONS")

  get_target_property(sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})

  get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
  foreach(dependency IN LISTS dependencies)
    string(REGEX REPLACE "^juce::" "" dependency "${dependency}")
    if(dependency IN_LIST CANTIVO_FRAMEWORK_MODULES)
      target_link_libraries(${name} PUBLIC framework_${dependency})
    endif()
  endforeach()

  target_link_libraries(${name}
    PUBLIC
      juce::${module}
      cantivo_juce_options
    PRIVATE
      juce::juce_recommended_config_flags
      juce::juce_recommended_warning_flags)
  target_compile_definitions(${name}
    PUBLIC ${arg_DEFINITIONS}
    PRIVATE ${CANTIVO_FRAMEWORK_AVAILABLE})
  # After the directory's -Werror, before the warning flags (an explicit -Wno-... outlasts -Wall).
  target_compile_options(${name} PRIVATE
    -Wno-error
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
  # Linked into the plug-in's shared object too.
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
endfunction()

foreach(module IN LISTS CANTIVO_FRAMEWORK_MODULES)
  cantivo_add_framework_library(framework_${module} ${module})
  add_library(framework::${module} ALIAS framework_${module})
endforeach()

# From here on JUCE's module targets give include paths, definitions and libraries, no sources.
foreach(module IN LISTS CANTIVO_FRAMEWORK_MODULES)
  set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
endforeach()

# See above: juce_gui_basics refers to juce_gui_extra's window embedding.
target_link_libraries(framework_juce_gui_basics INTERFACE framework_juce_gui_extra)

# The system libraries that replace the framework's own copies in Debian's JUCE: libpng and libjpeg
# for the image formats, libFLAC for FLAC.
target_link_libraries(framework_juce_graphics PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_link_libraries(framework_juce_audio_formats PRIVATE PkgConfig::FLAC)

# The framework's FLAC reader shifts negative samples left, which C++17 leaves undefined (GCC
# defines it, C++20 too); the sanitizer build would stop on every piano sample it decodes.
if(CANTIVO_SANITIZE)
  target_compile_options(framework_juce_audio_formats PRIVATE -fno-sanitize=shift-base)
endif()
