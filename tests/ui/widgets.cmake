# Event connections need no window; the widgets run on Qt's offscreen platform.
qb_add_gtest(ui_event_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventTargetTest.cpp
  LIBS qb_ui_widgets
  LABELS ui)
