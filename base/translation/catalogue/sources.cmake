# The built-in translation catalogue, ":/translator/translations.xml". The XML is generated from
# the text tables in texts/ by generate.py and committed, so building needs nothing but rcc; the
# catalogue tests check that the committed file is what the tables give.
list(APPEND GROUNDKIT_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/translations.qrc)
