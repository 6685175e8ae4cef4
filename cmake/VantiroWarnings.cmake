# Every target of ours builds with warnings as errors.
function(vantiro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Qt's test macros (QSKIP, QFAIL) expand to variadic macros with no arguments.
    target_compile_options(${target} PRIVATE -Wno-gnu-zero-variadic-macro-arguments)
  endif()
endfunction()
