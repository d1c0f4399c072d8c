# The library's object, main.cpp without its main(), is compiled without link-time optimisation,
# whatever the build's flags: -flto=auto in CXXFLAGS, as Fedora's, Ubuntu's, Arch's and openSUSE's
# package builds give it, or CMAKE_INTERPROCEDURAL_OPTIMIZATION. Under it GCC 12 takes a function
# with target_clones not to throw, so that a failed allocation in getLower would end the program
# instead of reaching the caller as std::bad_alloc, and cmake/clones.cmake, which compiles with
# these flags too, would find no clone list that works. Its callers, the program among them, keep
# the build's flags.
set(case_report_no_lto "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(case_report_no_lto -fno-lto)
endif()

# Compiles target's objects as the library's is.
function(case_report_library_object target)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
  target_compile_options(${target} PRIVATE ${case_report_no_lto})
endfunction()
