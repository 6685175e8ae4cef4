# SPDX-License-Identifier: GPL-2.0-or-later
# The warnings every target of ours builds with; CMAKE_COMPILE_WARNING_AS_ERROR makes them errors.
function(vantiro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Qt's test macros (QSKIP, QFAIL) expand to variadic macros with no arguments.
    target_compile_options(${target} PRIVATE -Wno-gnu-zero-variadic-macro-arguments)
  endif()
endfunction()
