# The caption test reads the window manager's frames on the X connection Qt opened.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORNAVEL_WINDOWS_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(test_${area} PRIVATE PkgConfig::ORNAVEL_WINDOWS_XCB)
# The focus after a refused cell again, with the windows on a real X server under a window
# manager, where activation and focus are the window manager's.
add_test(NAME windows.openbox.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/under_openbox.sh $<TARGET_FILE:test_${area}>
                 --gtest_filter=JournalGridTest.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected)
set_tests_properties(windows.openbox.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  LABELS "windows;desktop")
# Minimised windows brought back by the main window's buttons, with openbox mapping and activating
# them.
add_test(NAME windows.openbox.AMinimisedWindowComesBackRaisedAndActiveByItsButton
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/under_openbox.sh $<TARGET_FILE:test_${area}>
                 --gtest_filter=BringBackTest.AMinimisedWindowComesBackRaisedAndActiveByItsButton)
set_tests_properties(windows.openbox.AMinimisedWindowComesBackRaisedAndActiveByItsButton PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  LABELS "windows;desktop")
# Every kind of message box under openbox on a small screen: its caption whole in the frame.
add_test(NAME windows.openbox.EveryKindOfBoxShowsItsWholeCaption
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/under_openbox.sh $<TARGET_FILE:test_${area}>
                 --gtest_filter=BoxCaptionTest.EveryKindOfBoxShowsItsWholeCaption)
set_tests_properties(windows.openbox.EveryKindOfBoxShowsItsWholeCaption PROPERTIES
  ENVIRONMENT "ORNAVEL_TEST_SCREEN=1024x768"
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  LABELS "windows;desktop")
