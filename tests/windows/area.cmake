# The focus after a refused cell again, with the windows on a real X server under a window
# manager, where activation and focus are the window manager's.
if(WIN32)
  return()
endif()
add_test(NAME windows.openbox.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/under_openbox.sh $<TARGET_FILE:test_${area}>
                 --gtest_filter=JournalGridTest.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected)
set_tests_properties(windows.openbox.AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  LABELS "windows;desktop")
