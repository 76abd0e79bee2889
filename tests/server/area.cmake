# The server journal's chores run through the journal tool and the launcher as the administrator
# runs them; moving an Access journal over goes through the import.
target_link_libraries(test_${area} PRIVATE ornavel_access)
add_dependencies(test_${area} ornavel-journal ornavel-launch)
target_compile_definitions(test_${area} PRIVATE
  ORNAVEL_JOURNAL_TOOL="$<TARGET_FILE:ornavel-journal>"
  ORNAVEL_LAUNCHER="$<TARGET_FILE:ornavel-launch>")
target_compile_definitions(test_${area} PRIVATE ORNAVEL_ACCESS_DATA="${CMAKE_SOURCE_DIR}/tests/access/data")
