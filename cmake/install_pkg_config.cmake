# Run at install time, after the root CMakeLists.txt's install(CODE) has set pc_libdir and
# pc_includedir (the library's and the headers' install folders, each relative to the prefix or
# absolute), pc_version, pc_template (case_report.pc.in) and pc_scratch (a folder of the build's).
# Installs case_report.pc into the library folder's pkgconfig.
#
# The file gives its prefix as a plain path, so that pkgconf knows /usr's folders as the system's
# and leaves their flags out, and it is written now, when the prefix is known (cmake --install
# --prefix may give another than configure did). The library and include folders are given under
# ${prefix} where they lie under it, so that pkgconf's --define-prefix, which takes the prefix from
# the file's place, can move an install whose library folder is one folder deep, such as lib; one
# elsewhere is given as it is. Each install writes its own copy in the scratch folder first, so
# that installs of one build into several places at once do not meet.

# Empty for the prefix /, whose trailing slash CMake's install script takes away.
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT pc_prefix STREQUAL "")
  cmake_path(ABSOLUTE_PATH pc_prefix NORMALIZE)
  string(REGEX REPLACE "/$" "" pc_prefix "${pc_prefix}")
endif()
set(pc_base "${pc_prefix}/")
set(pc_destination "${pc_libdir}/pkgconfig")
if(NOT IS_ABSOLUTE "${pc_destination}")
  set(pc_destination "${pc_prefix}/${pc_destination}")
endif()
foreach(dir IN ITEMS libdir includedir)
  set(under ON)
  if(IS_ABSOLUTE "${pc_${dir}}")
    cmake_path(IS_PREFIX pc_base "${pc_${dir}}" NORMALIZE under)
    if(under)
      file(RELATIVE_PATH pc_${dir} "${pc_base}" "${pc_${dir}}")
    endif()
  endif()
  if(under AND pc_${dir} STREQUAL "")
    set(pc_${dir} "\${prefix}")
  elseif(under)
    set(pc_${dir} "\${prefix}/${pc_${dir}}")
  endif()
endforeach()
# pkgconf splits a value at a blank that no backslash escapes.
foreach(value IN ITEMS prefix libdir includedir)
  string(REPLACE " " "\\ " pc_${value} "${pc_${value}}")
endforeach()
string(RANDOM LENGTH 16 pc_name)
set(pc_file "${pc_scratch}/${pc_name}/case_report.pc")
configure_file("${pc_template}" "${pc_file}" @ONLY)
file(INSTALL DESTINATION "${pc_destination}" TYPE FILE FILES "${pc_file}")
file(REMOVE_RECURSE "${pc_scratch}/${pc_name}")
