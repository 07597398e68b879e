# Turns a header that uic wrote into the header the panels library compiles: the forms give their
# font sizes in points of a 72-dpi design, where a point is one pixel of the form's layout, so the
# compiled forms set pixel sizes (QFont::setPixelSize) and their style sheets say px. Fonts in
# pixels keep the layout whole at any desktop scale, which multiplies pixels.
#   cmake -DIN=<uic output> -DOUT=<header> -P PixelFonts.cmake
file(READ "${IN}" text)
string(REPLACE ".setPointSize(" ".setPixelSize(" text "${text}")
# A size in a style sheet: digits followed by "pt" and the end of the declaration or sheet.
string(REGEX REPLACE "([0-9])pt([;\" ])" "\\1px\\2" text "${text}")
file(WRITE "${OUT}" "${text}")
