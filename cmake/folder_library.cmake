# Every library source folder is one target that declares the folders it builds
# on, as in abseil's build: the layering is written down here and checked by the
# include-layering test, which lets a file include its own folder and the
# folders its target declares, and no other folder's internal/ headers.

# tesk_folder_library(NAME <target> SOURCES <files...> [DEPENDS <targets...>]
#                     [LIBRARIES <other libraries...>])
# An object library of the current source folder, position-independent so the
# shared libraries take its objects in. DEPENDS names folder targets (or the
# aggregate libraries) whose headers this folder may include; LIBRARIES are
# further libraries it links without giving any folder.
function(tesk_folder_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  add_library(${ARG_NAME} OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} ${ARG_LIBRARIES})
  tesk_declare_folder(${ARG_NAME} DEPENDS ${ARG_DEPENDS})
endfunction()

# tesk_declare_folder(<target> [AGGREGATE] [FOLDER <folder>] [DEPENDS <targets...>])
# Records that <target> is built from FOLDER (default: the current source
# folder, relative to the project) and may include the folders of DEPENDS. An
# AGGREGATE gathers folder targets that carry their own rules: depending on it
# allows its whole folder, and it adds no rule itself.
function(tesk_declare_folder target)
  cmake_parse_arguments(ARG "AGGREGATE" "FOLDER" "DEPENDS" ${ARGN})
  if(NOT ARG_FOLDER)
    file(RELATIVE_PATH ARG_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_property(TARGET ${target} PROPERTY TESK_FOLDER ${ARG_FOLDER})
  set_property(TARGET ${target} PROPERTY TESK_FOLDER_DEPENDS ${ARG_DEPENDS})
  if(NOT ARG_AGGREGATE)
    set_property(GLOBAL APPEND PROPERTY TESK_FOLDER_TARGETS ${target})
  endif()
endfunction()

# Writes one line per declared folder, "<folder>:<allowed folder>,...", for the
# include-layering test.
function(tesk_write_folder_rules file)
  get_property(targets GLOBAL PROPERTY TESK_FOLDER_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} TESK_FOLDER)
    get_property(depends TARGET ${target} PROPERTY TESK_FOLDER_DEPENDS)
    set(allowed "")
    foreach(dependency IN LISTS depends)
      get_target_property(real ${dependency} ALIASED_TARGET)
      if(real)
        set(dependency ${real})
      endif()
      get_target_property(dependency_folder ${dependency} TESK_FOLDER)
      if(NOT dependency_folder)
        message(FATAL_ERROR "${target} depends on ${dependency}, which declares no folder")
      endif()
      list(APPEND allowed ${dependency_folder})
    endforeach()
    list(JOIN allowed "," allowed)
    string(APPEND lines "${folder}:${allowed}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()
