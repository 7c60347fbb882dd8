# SPDX-License-Identifier: GPL-2.0-or-later
# Compiler warnings, set on each of our targets rather than on the whole
# directory tree, so that nothing we pull in inherits them.
#
# TORVANE_WERROR turns them into errors. It is off by default: a packager's
# newer compiler brings new warnings, and those must not break a Release
# build. The test script (and so CI) turns it on.
option(TORVANE_WERROR "Treat compiler warnings as errors (the test script and CI)" OFF)

function(torvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${TORVANE_WERROR}>:-Werror>)
  set_property(TARGET ${target} PROPERTY TORVANE_WARNINGS ON)
endfunction()

# Called once at the end of the top-level list: every library and program
# built from our sources must have had torvane_warnings(), so a new target
# cannot slip by without them.
function(torvane_check_warnings)
  set(unchecked "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(done ${target} TORVANE_WARNINGS)
        if(NOT done)
          list(APPEND unchecked ${target})
        endif()
      endif()
    endforeach()
  endwhile()
  if(unchecked)
    list(JOIN unchecked ", " names)
    message(FATAL_ERROR "No torvane_warnings() call for: ${names}. Add one beside each "
                        "add_library/add_executable (cmake/Warnings.cmake).")
  endif()
endfunction()
