# The desktop tests drive the real program on their own X server through xcb and XTEST.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORNAVEL_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
target_link_libraries(test_${area} PRIVATE PkgConfig::ORNAVEL_XCB)
add_dependencies(test_${area} ornavel)
target_compile_definitions(test_${area} PRIVATE ORNAVEL_PROGRAM="$<TARGET_FILE:ornavel>")
