# Sets case_report_clones to the targets, as target_clones takes them, that getLower in the library
# is compiled for besides baseline x86-64, or to nothing. A list is taken only where main.cpp,
# compiled with it as the library is (the build's flags, those of its build type, the folder's
# compile definitions and sanitizers, and without link-time optimisation, for the reason that
# cmake/library_object.cmake gives; but not the project's -W options nor add_compile_options'
# ones) and with -Werror, links with a caller in another file, and that program runs, gets every
# byte right and catches the std::bad_alloc of a failed allocation: Clang 16, for one, compiles
# the clones but leaves its callers elsewhere unresolved, and GCC 11 has no dispatcher for the
# x86-64-v4 level. The program includes the headers as the library does, from the source folder,
# with the build's early version.h, which records no standard library. The first list that passes
# is taken, once for each set of the inputs below, the sources that it compiles among them, so
# that a configure after a change to them looks again.
set(case_report_clone_lists "\"arch=x86-64-v4\",\"avx2\",\"default\"" "\"avx2\",\"default\"")
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(clone_sources "")
foreach(file IN ITEMS main.cpp lower.h version.h.in cmake/clones_caller.cpp cmake/clones.cmake
                     cmake/library_object.cmake)
  file(SHA256 ${CMAKE_CURRENT_SOURCE_DIR}/${file} hash)
  string(APPEND clone_sources "${hash};")
endforeach()
get_directory_property(clone_definitions COMPILE_DEFINITIONS)
list(TRANSFORM clone_definitions PREPEND -D)
set(clone_inputs "${clone_sources}${clone_definitions};${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_CXX_FLAGS_${build_type}};${CMAKE_EXE_LINKER_FLAGS};"
                 "${CASE_REPORT_SANITIZE};${CASE_REPORT_MULTIVERSION};${CMAKE_CROSSCOMPILING_EMULATOR};"
                 "${CMAKE_INTERPROCEDURAL_OPTIMIZATION}")
if(NOT DEFINED CACHE{case_report_clone_inputs} OR NOT "$CACHE{case_report_clone_inputs}" STREQUAL "${clone_inputs}")
  set(clones "")
  set(why "CASE_REPORT_MULTIVERSION is off")
  if(CASE_REPORT_MULTIVERSION)
    set(sanitize_flags "")
    if(CASE_REPORT_SANITIZE)
      set(sanitize_flags -fsanitize=${CASE_REPORT_SANITIZE})
    endif()
    set(why "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} built or ran none of them with a caller in another file")
    set(try_configuration "${CMAKE_TRY_COMPILE_CONFIGURATION}")
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${CMAKE_BUILD_TYPE}")
    foreach(list IN LISTS case_report_clone_lists)
      set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/case_report_clones)
      file(REMOVE_RECURSE ${dir})
      try_compile(built ${dir}
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cmake/clones_caller.cpp
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_CURRENT_SOURCE_DIR};${case_report_early_include}"
          -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
        COMPILE_DEFINITIONS -DCASE_REPORT_NO_MAIN "-DCASE_REPORT_TARGET_CLONES=${list}" ${clone_definitions}
          -fopenmp-simd -Werror ${case_report_no_lto}
          ${sanitize_flags}
        LINK_OPTIONS ${sanitize_flags}
        CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
        COPY_FILE ${dir}/caller
        OUTPUT_VARIABLE output)
      if(built)
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${dir}/caller RESULT_VARIABLE status
          OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
          set(clones "${list}")
          break()
        endif()
      endif()
    endforeach()
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${try_configuration}")
  endif()
  set(case_report_clones "${clones}" CACHE INTERNAL "getLower's targets besides baseline x86-64")
  set(case_report_clones_why "${why}" CACHE INTERNAL "Why getLower is built for baseline x86-64 alone")
  set(case_report_clone_inputs "${clone_inputs}" CACHE INTERNAL "What case_report_clones was found for")
endif()
if(case_report_clones)
  string(REPLACE "\"" "" shown "${case_report_clones}")
  string(REPLACE "," ", " shown "${shown}")
  message(STATUS "getLower multiversions: ${shown}")
else()
  message(STATUS "getLower multiversions: no, baseline x86-64 alone (${case_report_clones_why})")
endif()
