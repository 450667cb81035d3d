# veldmark_keep_linked_sources(<list variable> <source folder> <kept sources>)
#
# A sanitizer build of a few tests needs only the part of a large library those tests link; the
# rest would be compiled for nothing. <kept sources> names that part (paths relative to <source
# folder>, as .ci/linked_sources.py prints them from a normal build): the list variable keeps
# those sources, the headers beside them and the headers in <kept sources>, and drops the rest.
# An empty <kept sources> leaves the list whole.
function(veldmark_keep_linked_sources list_var source_dir kept)
  if(NOT kept)
    return()
  endif()
  set(kept_stems "")
  foreach(rel IN LISTS kept)
    get_filename_component(dir "${rel}" DIRECTORY)
    get_filename_component(stem "${rel}" NAME_WE)
    list(APPEND kept_stems "${dir}/${stem}")
  endforeach()
  set(result "")
  foreach(path IN LISTS ${list_var})
    file(RELATIVE_PATH rel "${source_dir}" "${path}")
    get_filename_component(dir "${rel}" DIRECTORY)
    get_filename_component(stem "${rel}" NAME_WE)
    if("${rel}" IN_LIST kept OR "${dir}/${stem}" IN_LIST kept_stems)
      list(APPEND result "${path}")
    endif()
  endforeach()
  set(${list_var} "${result}" PARENT_SCOPE)
endfunction()
