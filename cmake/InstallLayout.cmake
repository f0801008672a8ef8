# Where things go when installed, and how installed programs find our libraries and data.
#
# Every installed binary finds our shared libraries through a run path relative to its own
# folder ($ORIGIN), so a tree installed under any prefix (or moved as a whole) runs without
# ldconfig or LD_LIBRARY_PATH. -DCMAKE_SKIP_INSTALL_RPATH=ON drops the run paths for packages
# that install into the system library folder.

# Headers of the installed libraries, laid out as in the source tree (visa.h, meterlog/...,
# devicelist/..., common/prompter.h), so the same include lines work in and out of the tree.
set(MODEL6284_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/model6284)
set(MODEL6284_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Model6284)
set(MODEL6284_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(MODEL6284_INSTALL_DESIGNERDIR ${CMAKE_INSTALL_LIBDIR}/qt6/plugins/designer)

# "$ORIGIN/<path from an installed folder to the library folder>"; dir is relative to the prefix.
function(model6284_origin_path_to out dir target_dir)
  foreach(d dir target_dir)
    if(IS_ABSOLUTE "${${d}}")
      set(${d}_full "${${d}}")
    else()
      set(${d}_full "${CMAKE_INSTALL_PREFIX}/${${d}}")
    endif()
  endforeach()
  file(RELATIVE_PATH rel "${dir_full}" "${target_dir_full}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# Programs (the default for every target) look in ../lib from bin; libraries beside themselves.
model6284_origin_path_to(MODEL6284_BIN_RPATH ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
model6284_origin_path_to(MODEL6284_LIB_RPATH ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_LIBDIR})
model6284_origin_path_to(MODEL6284_DESIGNER_RPATH ${MODEL6284_INSTALL_DESIGNERDIR}
                         ${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "${MODEL6284_BIN_RPATH}")

# The installed data folder as seen from the installed programs' folder ("../share/model6284").
file(RELATIVE_PATH MODEL6284_DATADIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/model6284)

# A shared library of ours that others may link: installed with its run path, its headers kept
# under MODEL6284_INSTALL_INCLUDEDIR, and its target exported into the package component
# `component` (cmake/package makes the package and pkg-config files).
function(model6284_install_library target component)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${MODEL6284_LIB_RPATH}"
                                             EXPORT_NAME ${component})
  install(TARGETS ${target} EXPORT Model6284${component}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${MODEL6284_INSTALL_INCLUDEDIR})
  set_property(GLOBAL APPEND PROPERTY MODEL6284_PACKAGE_COMPONENTS ${component})
endfunction()

# Headers listed relative to the source root keep that path below the include folder.
function(model6284_install_headers)
  foreach(header ${ARGN})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${MODEL6284_INSTALL_INCLUDEDIR}/${dir})
  endforeach()
endfunction()
