# The Templates pane of the Preferences window and its help bubble. PreferencePane's
# meta-object comes from pn_preferences (PreferencesWindow.cmake), which lists its header once.
add_library(pn_templatespane STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/FilesPreferencesViewController.h
  ${CMAKE_CURRENT_SOURCE_DIR}/FilesPreferencesViewController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PNAttachedWindow.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PNAttachedWindow.cpp
)
target_include_directories(pn_templatespane PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pn_templatespane PUBLIC pn_core pn_panels Qt6::Widgets)
