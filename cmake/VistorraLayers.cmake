# vistorra_layer(target folder...)
# The source tree's layers are libraries, and each one reaches headers only through a view of
# src/ of its own in the build tree: links to its own folders and nothing else. A library then
# sees its own headers and those of the libraries it links, so an include that runs up a layer
# (codecs including "app/…") fails to compile: the file is not in any view the compiler is
# given.
function(vistorra_layer target)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${view})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()
