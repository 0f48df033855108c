# The two-tab view (qb_ui): the share and create panels over the interface building blocks; it drives
# the sharing service and the kit builder.
add_library(qb_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SyncView.cpp ${CMAKE_CURRENT_LIST_DIR}/SyncView.h)
target_include_directories(qb_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qb_ui PUBLIC qb_ui_widgets qb_sharing qb_kit qb_resources Qt6::Widgets)
