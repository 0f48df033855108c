# Event connections need no window; the widgets run on Qt's offscreen platform.
qb_add_gtest(ui_event_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventTargetTest.cpp
  LIBS qb_ui_widgets
  LABELS ui)

qb_add_gtest(ui_widget_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ButtonTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PadDropTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KitFieldsTest.cpp
  LIBS qb_ui_widgets qb_resources Qt6::Test
  LABELS ui)
