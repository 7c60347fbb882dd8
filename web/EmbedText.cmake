# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the text file INPUT as a C++ string named NAME in OUTPUT, so that
# the page carries it: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P EmbedText.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}"
  "// Made by web/EmbedText.cmake from ${INPUT}.\n"
  "namespace torvane {\nextern const char ${NAME}[];\n"
  "const char ${NAME}[] = R\"torvane(${text})torvane\";\n}\n")
