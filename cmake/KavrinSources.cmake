# kavrin_sources_of(target out): the sources of a target as absolute paths,
# for programs that compile a C++-layer target together with the library's
# objects rather than link it with the shared library.
function(kavrin_sources_of target out)
  get_target_property(files ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM files PREPEND ${dir}/)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
