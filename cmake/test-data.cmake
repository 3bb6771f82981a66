# The data that test programs read lies beside them (tests/support/test_data.h): the golden
# settings files go to golden/ in the folder of the given target, again whenever one changes.
function(quillmere_test_data target)
  file(GLOB_RECURSE golden CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/golden/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-golden.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E remove_directory $<TARGET_FILE_DIR:${target}>/golden
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/tests/golden
            $<TARGET_FILE_DIR:${target}>/golden
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${golden}
    COMMENT "Putting the golden files beside ${target}")
  add_custom_target(${target}_data DEPENDS ${stamp})
  add_dependencies(${target} ${target}_data)
endfunction()
