# Build settings shared by every engine library, test executable and fuzz
# target. The top-level CMakeLists.txt includes this file; a new engine folder
# or test folder needs no edit here (see CONVENTIONS.md, "Build and CI").

# --- Compiler launcher -------------------------------------------------------
# ccache when present (CCACHE_DISABLE=1 turns it off for a cold measurement).
# The sloppiness lets ccache reuse objects built with precompiled headers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT ZARN_NO_CCACHE)
  set(_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
endif()

# --- Linker ------------------------------------------------------------------
# lld links the large test executables several times faster than ld.bfd.
option(ZARN_LLD "Link with lld when it is installed" ON)
if(ZARN_LLD)
  find_program(ZARN_LLD_PROGRAM NAMES ld.lld ld.lld-14)
  if(ZARN_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# --- Sanitizer configuration -------------------------------------------------
# One clang build holds both the unit tests and the fuzz targets: every object
# is compiled with AddressSanitizer, UndefinedBehaviorSanitizer and the
# standard library's assertions, and the engine libraries carry libFuzzer's
# coverage hooks (harmless in the unit tests, whose runtime ignores them).
set(ZARN_FUZZ_AVAILABLE OFF)
if(ZARN_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARN_SANITIZE needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # -O1 keeps the tests quick under the sanitizers and compiles faster than -O2;
  # line tables are all a sanitizer report needs.
  set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -gline-tables-only" CACHE STRING "C++ flags of the Sanitize build type")
  set(CMAKE_C_FLAGS_SANITIZE "-O1 -gline-tables-only" CACHE STRING "C flags of the Sanitize build type")
  set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "" CACHE STRING "")
  set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "" CACHE STRING "")
  mark_as_advanced(CMAKE_CXX_FLAGS_SANITIZE CMAKE_C_FLAGS_SANITIZE
                   CMAKE_EXE_LINKER_FLAGS_SANITIZE CMAKE_SHARED_LINKER_FLAGS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles(
    "#include <cstddef>
     #include <cstdint>
     extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
    ZARN_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(ZARN_HAVE_LIBFUZZER)
    set(ZARN_FUZZ_AVAILABLE ON)
  endif()
endif()
option(ZARN_FUZZ "Build the fuzz targets (sanitizer configuration with libFuzzer)" ${ZARN_FUZZ_AVAILABLE})
if(ZARN_FUZZ AND NOT ZARN_FUZZ_AVAILABLE)
  message(FATAL_ERROR "ZARN_FUZZ needs ZARN_SANITIZE=ON and clang with libFuzzer (libfuzzer-14-dev)")
endif()

# --- Unity builds --------------------------------------------------------------
# Each engine library and test executable compiles its sources in groups of
# about ZARN_UNITY_BATCH files per translation unit. A file's group follows
# from a hash of its name and the number of groups (a power of two), so that
# a new file joins one group and leaves the others as they were. Files of one
# group share one translation unit: file-local names (anonymous namespaces,
# statics) must be unique within a folder (CONVENTIONS.md).
option(ZARN_UNITY "Compile each library and test executable in unity groups" OFF)
set(ZARN_UNITY_BATCH 8 CACHE STRING "Source files per unity group, on average at most")

# --- Precompiled headers --------------------------------------------------------
# The standard headers every engine library uses (cmake/engine_pch.h), and
# GoogleTest for the tests (tests/common/test_pch.h), each compiled once and
# reused by every target of its kind.
option(ZARN_PCH "Precompile the standard headers and GoogleTest once" ON)
if(ZARN_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Compiled with the engine libraries' own definitions and options, so that
  # each of them can reuse it. Clang only: g++ 12 loses the system-header
  # status of what a precompiled header holds and then reports its known false
  # -Warray-bounds positives in std::string as the engine's own warnings.
  add_library(zarn_engine_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/engine_pch.cpp)
  target_include_directories(zarn_engine_pch PRIVATE ${CMAKE_SOURCE_DIR}/engine)
  target_compile_definitions(zarn_engine_pch PRIVATE ZARN_VERSION="${PROJECT_VERSION}")
  target_precompile_headers(zarn_engine_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/engine_pch.h)
  if(ZARN_FUZZ)
    target_compile_options(zarn_engine_pch PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endif()

add_compile_options(-Wall -Wextra)

# Every engine library adds its sources by globbing its folder, so that new
# modules need no edit of the build files.
function(zarn_engine_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    set(_src ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    if(NOT EXISTS ${_src})
      file(WRITE ${_src} "// ${name} has no sources yet\n")
    endif()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine)
  target_compile_definitions(${name} PUBLIC ZARN_VERSION="${PROJECT_VERSION}")
  zarn_unity(${name})
  if(ZARN_PCH)
    if(TARGET zarn_engine_pch)
      target_precompile_headers(${name} REUSE_FROM zarn_engine_pch)
    endif()
  endif()
  if(ZARN_FUZZ)
    # libFuzzer's coverage hooks; the engine objects serve the tests and the fuzz targets.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(zarn_unity target)
  if(NOT ZARN_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH _sources _count)
  math(EXPR _wanted "(${_count} + ${ZARN_UNITY_BATCH} - 1) / ${ZARN_UNITY_BATCH}")
  set(_groups 1)
  while(_groups LESS _wanted)
    math(EXPR _groups "${_groups} * 2")
  endwhile()
  foreach(_file ${_sources})
    get_filename_component(_name ${_file} NAME)
    string(MD5 _hash "${_name}")
    string(SUBSTRING "${_hash}" 0 6 _hash)
    math(EXPR _group "0x${_hash} % ${_groups}")
    set_source_files_properties(${_file} PROPERTIES UNITY_GROUP "${target}_${_group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
