# The warnings every target of ours builds with, as errors; third-party headers come in as
# SYSTEM. GCC's maybe-uninitialized misfires on std::expected and std::optional members.
function(strict_warnings target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                             $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized> -Werror)
  endif()
endfunction()
