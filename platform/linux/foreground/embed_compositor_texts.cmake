# Writes the Shell extension's files (the service put into each form) and the KWin script as
# string constants. The texts hold no ")js\"" sequence, so a raw literal carries them as they are.
file(READ ${GNOME_DIR}/metadata.json metadata)
file(READ ${GNOME_DIR}/service.js.in service)
file(READ ${GNOME_DIR}/extension-43.js.in ext43)
file(READ ${GNOME_DIR}/extension-45.js.in ext45)
file(READ ${KWIN_JS} kwin)
string(REPLACE "@SERVICE@" "${service}" ext43 "${ext43}")
string(REPLACE "@SERVICE@" "${service}" ext45 "${ext45}")
file(WRITE ${OUT} "// Generated from packaging/gnome-shell and platform/linux/foreground/kwin_focus.js.\n"
  "#include \"platform/linux/foreground/compositor_texts.hpp\"\n"
  "namespace orvane::platform {\n"
  "const std::string_view kGnomeExtensionMetadata = R\"js(${metadata})js\";\n"
  "const std::string_view kGnomeExtension43 = R\"js(${ext43})js\";\n"
  "const std::string_view kGnomeExtension45 = R\"js(${ext45})js\";\n"
  "const std::string_view kKwinFocusScript = R\"js(${kwin})js\";\n"
  "}  // namespace orvane::platform\n")
