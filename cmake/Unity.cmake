# Unity batches: several sources of one folder compiled as one translation unit, so the headers
# they share (the standard library, JSON, GTK and WebKit, gtest, the fake) are parsed and their
# templates compiled once per batch instead of once per file: the app compiles in about a third
# of the time. Every build of the core and the shell uses them, the app's own included, as do the
# test objects, the ThreadSanitizer tests and the fake server. A touched source recompiles its
# whole batch; ZEPHLANE_UNITY=OFF compiles each source alone.
# A batch file includes its sources by their path relative to itself, so a clone in another
# folder writes the same batch files and still hits ccache.
#
#   zephlane_unity_sources(sources core ${ZEPHLANE_CORE_SOURCES})
#   add_library(zephlane_core STATIC ${sources})
#
# Sources that carry compile definitions of their own are left out of the batches and compiled
# alone, since a batch would not see the definitions.
option(ZEPHLANE_UNITY "Compile in batches of sources (OFF: each source alone)" ON)
set(ZEPHLANE_UNITY_BATCH 8 CACHE STRING "The most sources in one unity batch")

function(zephlane_unity_sources out name)
  if(NOT ZEPHLANE_UNITY)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(batch_dir ${CMAKE_BINARY_DIR}/unity/${name})
  set(result)
  set(folders)
  foreach(source IN LISTS ARGN)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    if(definitions)
      list(APPEND result ${source})
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folder_${key} ${source})
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(written)
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    set(files ${folder_${key}})
    list(SORT files)
    list(LENGTH files count)
    # As few batches as the limit allows, filled evenly.
    math(EXPR batches "(${count} + ${ZEPHLANE_UNITY_BATCH} - 1) / ${ZEPHLANE_UNITY_BATCH}")
    math(EXPR per_batch "(${count} + ${batches} - 1) / ${batches}")
    file(RELATIVE_PATH folder_name ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${folder_name}" folder_name)
    set(index 0)
    set(text "")
    set(in_batch 0)
    foreach(file IN LISTS files)
      file(RELATIVE_PATH relative ${batch_dir} ${file})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      math(EXPR count "${count} - 1")
      if(in_batch EQUAL per_batch OR count EQUAL 0)
        set(batch ${batch_dir}/${folder_name}_${index}.cpp)
        # Rewritten only when its text changes, so a new configure does not rebuild it.
        file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
        list(APPEND result ${batch})
        list(APPEND written ${batch})
        math(EXPR index "${index} + 1")
        set(text "")
        set(in_batch 0)
      endif()
    endforeach()
  endforeach()
  # Batches of files that are gone.
  file(GLOB stale ${batch_dir}/*.cpp)
  if(written)
    list(REMOVE_ITEM stale ${written})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
