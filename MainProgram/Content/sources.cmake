# Home-page content: the built-in launcher configuration and the content template on disk, with
# the resources they ship (the configuration document and the social-media icons).
find_package(Qt6 6.4 REQUIRED COMPONENTS Xml GLOBAL)
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/contentresources.h ${CMAKE_CURRENT_LIST_DIR}/contentresources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcherconfig.h ${CMAKE_CURRENT_LIST_DIR}/launcherconfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contenttemplateloader.h
  ${CMAKE_CURRENT_LIST_DIR}/contenttemplateloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contentstartup.h ${CMAKE_CURRENT_LIST_DIR}/contentstartup.cpp)
list(APPEND LAUNCHER_MODEL_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/content_resources.qrc)
list(APPEND LAUNCHER_MODEL_LINK_LIBS Qt6::Xml)

# Repaints the committed social-media icons; not part of the normal build.
add_executable(launcher_paint_social_icons EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/tools/paint_social_icons.cpp)
target_link_libraries(launcher_paint_social_icons PRIVATE Qt6::Gui)

# The content model (the manifest's two schemas and the records they fill) and the check and
# download of the assets a server template names.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/contentmodel.h ${CMAKE_CURRENT_LIST_DIR}/contentmodel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contentasset.h ${CMAKE_CURRENT_LIST_DIR}/contentasset.cpp)
# The key is the program's own constant of 48 ASCII characters; whatever makes the templates'
# manifests (the demo world's generator among them) signs with the same value.
veldmark_setting(launcher_core contentAssetProofKey "VeldmarkLauncher.ContentAssetProof.k7Q2m9Xc4Tz8N"
  "The key of the content assets' proof values (HMAC-SHA256 over each asset's MD5 text), 48 ASCII characters; empty: no content asset passes its check")

# The home page and what it holds besides its content: the game panel, the social-media bar and
# the BIOS advisory layer, each behind a small interface made by one factory.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/contentwidget.h ${CMAKE_CURRENT_LIST_DIR}/contentwidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamepanelview.h
  ${CMAKE_CURRENT_LIST_DIR}/socialbarview.h
  ${CMAKE_CURRENT_LIST_DIR}/bioslayerview.h
  ${CMAKE_CURRENT_LIST_DIR}/homepagebioslayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contentpageneighbours.h ${CMAKE_CURRENT_LIST_DIR}/contentpageneighbours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerpanel.h ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerpanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placeholdersocialbar.h ${CMAKE_CURRENT_LIST_DIR}/placeholdersocialbar.cpp)
