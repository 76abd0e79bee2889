# The desktop tests drive the real program on their own X server through xcb and XTEST.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORNAVEL_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
target_link_libraries(test_${area} PRIVATE PkgConfig::ORNAVEL_XCB)
add_dependencies(test_${area} ornavel)
target_compile_definitions(test_${area} PRIVATE ORNAVEL_PROGRAM="$<TARGET_FILE:ornavel>")
# The close test again with 100 starts, for long runs only: `ctest -L long` (the test command
# leaves it out).
add_test(NAME desktop.long.EveryCloseOfTheMainWindowEndsTheProgram
         COMMAND test_${area} --gtest_filter=DesktopTest.EveryCloseOfTheMainWindowEndsTheProgram)
set_tests_properties(desktop.long.EveryCloseOfTheMainWindowEndsTheProgram PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORNAVEL_CLOSE_STARTS=100"
  TIMEOUT 3600
  LABELS "desktop;long")
