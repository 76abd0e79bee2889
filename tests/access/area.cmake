# The import's own reader is compared with mdbtools' mdb-export and mdb-tables; the tests also run
# the journal tool and the launcher as the user does.
target_link_libraries(test_${area} PRIVATE ornavel_access)
add_dependencies(test_${area} ornavel-journal ornavel-launch)
# Under Wine the build's folders are reached through its drive Z:, which is the Linux root.
set(access_root "")
if(WIN32)
  set(access_root "Z:")
endif()
target_compile_definitions(test_${area} PRIVATE
  ORNAVEL_ACCESS_DATA="${access_root}${CMAKE_CURRENT_SOURCE_DIR}/access/data"
  ORNAVEL_JOURNAL_TOOL="${access_root}$<TARGET_FILE:ornavel-journal>"
  ORNAVEL_LAUNCHER="${access_root}$<TARGET_FILE:ornavel-launch>")
