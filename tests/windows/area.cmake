# Linux-only: the window manager's frames and the openbox runs.
if(WIN32)
  return()
endif()

# The caption test reads the window manager's frames on the X connection Qt opened.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORNAVEL_WINDOWS_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_${area} PRIVATE PkgConfig::ORNAVEL_WINDOWS_XCB)

# A case again with the windows on a real X server of `screen` pixels under openbox, where
# activation, focus and the frames are the window manager's.
function(ornavel_windows_under_openbox suite case screen)
  set(name windows.openbox.${case})
  add_test(NAME ${name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/under_openbox.sh $<TARGET_FILE:test_${area}>
                   --gtest_filter=${suite}.${case})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ORNAVEL_TEST_SCREEN=${screen}"
    SKIP_RETURN_CODE 77
    TIMEOUT 300
    LABELS "windows;desktop")
endfunction()

# The focus after a refused cell.
ornavel_windows_under_openbox(JournalGridTest AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected 1366x768)
# Minimised windows brought back by the main window's buttons.
ornavel_windows_under_openbox(BringBackTest AMinimisedWindowComesBackRaisedAndActiveByItsButton 1366x768)
# Every kind of message box on a small screen: its caption whole in the frame.
ornavel_windows_under_openbox(BoxCaptionTest EveryKindOfBoxShowsItsWholeCaption 1024x768)
# The keyboard out of the grids and through the search, the windows fitted to a small screen.
ornavel_windows_under_openbox(KeyboardTest CtrlTabLeavesTheGridForTheSearchWhichIsDoneByKeys 1024x768)
