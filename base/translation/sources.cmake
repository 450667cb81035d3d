# The translation manager: the built-in catalogue (catalogue/, its own sources.cmake) or a
# downloaded encrypted table, the current language and its change signal.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Language.h
  ${CMAKE_CURRENT_LIST_DIR}/TranslationManager.h ${CMAKE_CURRENT_LIST_DIR}/TranslationManager.cpp)

# The catalogue's resource must be pulled into programs that link the static library, which
# only happens when the manager names it; the catalogue lives in a folder of its own.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/catalogue/translations.qrc)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/TranslationManager.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS GROUNDKIT_BUILTIN_CATALOGUE)
endif()
