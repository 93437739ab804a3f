# What `cmake --install` puts under the prefix, and only that: the shared
# library with its links, the vyrend client, the exported interface header
# and the one header it includes, a CMake package (the imported target
# vyrend::vyrend) and a pkg-config file. The OBJECT libraries, the tests and
# the sample maker stay in the build tree.
include(CMakePackageConfigHelpers)

# A caller writes #include <vyrend/vyrend.h>; the header reaches its export
# macro as "platform/vyrexport.h", which a quoted include finds beside it, so
# both trees keep that layout: include/vyrend/ under the prefix, public/vyrend/
# (links to the sources) in the build tree.
set(VYR_PUBLIC_HEADERS nd/engine/vyrend.h vyrend.h platform/vyrexport.h platform/vyrexport.h)
set(staged ${PROJECT_BINARY_DIR}/public)
file(REMOVE_RECURSE ${staged})
while(VYR_PUBLIC_HEADERS)
    list(POP_FRONT VYR_PUBLIC_HEADERS source installed)
    cmake_path(GET installed PARENT_PATH dir)
    file(MAKE_DIRECTORY ${staged}/vyrend/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${staged}/vyrend/${installed} SYMBOLIC)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vyrend/${dir})
endwhile()

set_target_properties(vyrend_shared PROPERTIES EXPORT_NAME vyrend)
target_include_directories(vyrend_shared INTERFACE $<BUILD_INTERFACE:${staged}>)
install(TARGETS vyrend_shared EXPORT vyrendTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The client finds the installed library through its run path, wherever the
# prefix is.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE libdir_from_bin)
set_target_properties(vyrend PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bin}")
install(TARGETS vyrend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/vyrend)
install(EXPORT vyrendTargets NAMESPACE vyrend:: DESTINATION ${cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vyrendConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/vyrendConfig.cmake ${PROJECT_BINARY_DIR}/vyrendConfigVersion.cmake
    DESTINATION ${cmakedir})

# The pkg-config file is written when it is installed, with the prefix of that
# install (cmake --install --prefix P differs from the configured one).
set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
        set(VYR_PC_${kind} ${CMAKE_INSTALL_${kind}})
    else()
        set(VYR_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
set(VYR_PC_PREFIX "@VYR_PC_PREFIX@") # left for the install
configure_file(${PROJECT_SOURCE_DIR}/cmake/vyrend.pc.in ${PROJECT_BINARY_DIR}/vyrend.pc.in @ONLY)
install(CODE "set(VYR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/vyrend.pc.in\" \"${PROJECT_BINARY_DIR}/vyrend.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/vyrend.pc DESTINATION ${pcdir})
