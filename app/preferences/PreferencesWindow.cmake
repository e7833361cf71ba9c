# The Preferences window, the General, strip and Help panes, and the cloud pane's stand-in.
# PreferencePane.h is listed here once so that its meta-object is generated in one library only.
add_library(pn_preferences STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/PreferencePane.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PreferencesWindowController.h ${CMAKE_CURRENT_SOURCE_DIR}/PreferencesWindowController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/GeneralPreferencesViewController.h ${CMAKE_CURRENT_SOURCE_DIR}/GeneralPreferencesViewController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TouchBarPreferencesViewController.h ${CMAKE_CURRENT_SOURCE_DIR}/TouchBarPreferencesViewController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HelpPreferencesViewController.h ${CMAKE_CURRENT_SOURCE_DIR}/HelpPreferencesViewController.cpp
)
target_include_directories(pn_preferences PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pn_preferences PUBLIC pn_core pn_panels pn_palette pn_touchbar Qt6::Widgets)
