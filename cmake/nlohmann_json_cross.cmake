# nlohmann/json for a cross build. It is header-only, and Debian packages it for the build
# machine alone: a package built for the target (vcpkg, MSYS2) is taken when installed, else the
# build machine's copy, of which only the nlohmann folder is staged in the build folder so that
# the rest of /usr/include never reaches the target's compiler (it would shadow the C runtime).
find_package(nlohmann_json 3.10 CONFIG QUIET)
if(nlohmann_json_FOUND)
  return()
endif()

find_path(TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json not found, for the target or the build machine (nlohmann-json3-dev)")
endif()
# 3.11 moved the version from json.hpp into a header of its own.
set(version_lines)
foreach(header IN ITEMS json.hpp detail/abi_macros.hpp)
  if(EXISTS ${TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann/${header})
    file(STRINGS ${TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann/${header} lines
         REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
    list(APPEND version_lines ${lines})
  endif()
endforeach()
set(version_parts)
foreach(part IN ITEMS MAJOR MINOR PATCH)
  string(REGEX MATCH "NLOHMANN_JSON_VERSION_${part} +([0-9]+)" _ "${version_lines}")
  list(APPEND version_parts ${CMAKE_MATCH_1})
endforeach()
list(JOIN version_parts "." version)
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR version VERSION_LESS 3.10)
  message(FATAL_ERROR "nlohmann/json \"${version}\" in ${TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR}: 3.10 or newer is needed")
endif()

set(staged ${CMAKE_BINARY_DIR}/header-only/include)
file(COPY ${TOVI_NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann DESTINATION ${staged})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
message(STATUS "nlohmann/json ${version}: the build machine's headers, staged in ${staged}")
