# The interface building blocks: event sinks, picture buttons and tabs, sample pads, kit text fields
# and the kit picture zone.
add_library(qb_ui_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/nuiEventTarget.h
  ${CMAKE_CURRENT_LIST_DIR}/SimpleButton.cpp ${CMAKE_CURRENT_LIST_DIR}/SimpleButton.h
  ${CMAKE_CURRENT_LIST_DIR}/PadDrop.cpp ${CMAKE_CURRENT_LIST_DIR}/PadDrop.h
  ${CMAKE_CURRENT_LIST_DIR}/myEditText.cpp ${CMAKE_CURRENT_LIST_DIR}/myEditText.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageDropZone.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageDropZone.h)
target_include_directories(qb_ui_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qb_ui_widgets PUBLIC qb_toolkit_widgets)
