# Installs the build into a scratch prefix and checks what the desktop needs:
# both programs, the desktop entry naming them, the icon it names, and the
# manual pages.
if(NOT BUILD_DIR OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake")
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(f bin/telvo-rettelser bin/telvo-rettelser-cli
          share/applications/telvo-rettelser.desktop
          share/icons/hicolor/32x32/apps/telvo-rettelser.png
          share/man/man1/telvo-rettelser.1 share/man/man1/telvo-rettelser-cli.1)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/telvo-rettelser.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=telvo-rettelser" "Icon=telvo-rettelser")
  list(FIND entry "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
file(READ ${PREFIX}/share/icons/hicolor/32x32/apps/telvo-rettelser.png head LIMIT 24 HEX)
# PNG signature, then the IHDR chunk with width 32 and height 32.
if(NOT head MATCHES "^89504e470d0a1a0a0000000d4948445200000020" OR NOT head MATCHES "00000020$")
  message(FATAL_ERROR "icon is not a 32x32 PNG: ${head}")
endif()
# Both programs answer --version with the project's version.
foreach(program telvo-rettelser telvo-rettelser-cli)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version OUTPUT_VARIABLE out RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT out MATCHES "^telvo-rettelser [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "${program} --version: ${result} ${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
