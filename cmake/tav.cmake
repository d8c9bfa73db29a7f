# tav_library(NAME [SOURCES ...] [EXCLUDE ...] [DEPS ...]): a library of the given sources, or
# of every .cpp in the calling folder but the excluded ones (an interface library for a folder
# of headers only), with src/ and the generated settings on its path.
function(tav_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  if(L_SOURCES)
    list(TRANSFORM L_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS} tav_settings PRIVATE ${L_PRIVATE_DEPS})
    # The fuzzer's coverage goes into the program's own code only: the unit tests built beside
    # the fuzz targets link the same libraries without needing it themselves. The libraries are
    # optimised a little (-O1) where the rest of that build is not: unoptimised, a fuzz target
    # ran four to five times fewer inputs in its time than at the build's -O2, at -O1 as many.
    if(TAV_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link -O1)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS} tav_settings)
  endif()
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt.
function(tav_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND NOT leaf STREQUAL "support" AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${leaf})
    endif()
  endforeach()
endfunction()
