# What `cmake --install` puts where, in the GNU install folders (the .deb uses the same rules):
#
#   bin/kelva, bin/kelva-cli                     the programs
#   libexec/kelvane/qzstub*.bin                  the self-joining stubs: programs for this machine
#                                                (and for Windows), never run here but copied in
#                                                front of sets, so they belong with the programs
#                                                and not in share/, which holds architecture-free
#                                                data only
#   share/kelvane/help/                          the manual
#   share/applications/kelva.desktop             the desktop entry, its icon and the MIME package,
#   share/icons/hicolor/scalable/apps/kelva.svg  under the same names as the copies the program
#   share/mime/packages/kelva.xml                writes for its user at its first start: a user's
#                                                copy shadows the system one, so a menu never shows
#                                                the program twice
#   share/man/man1/kelva.1.gz, kelva-cli.1.gz    the manual pages (gzip -9n)
#   share/metainfo/<component id>.metainfo.xml   what software centres list (AppStream)
#   share/doc/kelvane/copyright                  the licences, Debian's machine-readable form, and
#   share/doc/kelvane/changelog.Debian.gz        the package's changelog
#   share/lintian/overrides/kelvane              what lintian need not say of a package outside
#                                                the Debian archive
#   share/bash-completion/completions/kelva-cli  completion for bash and zsh
#   share/zsh/vendor-completions/_kelva-cli
#
# The programs find the stubs and the manual from their own folder (src/shell/shipped_files.h): the
# build tree keeps them beside the programs, an installed tree in the folders above.

install(TARGETS kelva kelva-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qzstub RUNTIME DESTINATION ${KELVA_INSTALL_STUBDIR})
# The Windows stubs are cross-built apart (scripts/build-windows-stubs.sh) and copied beside the
# programs; a tree without them installs without them.
install(FILES ${PROJECT_BINARY_DIR}/bin/qzstub-win64.bin ${PROJECT_BINARY_DIR}/bin/qzstub-win32.bin
        DESTINATION ${KELVA_INSTALL_STUBDIR} OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${KELVA_INSTALL_DATADIR}/help)

# --- Desktop integration, from the same templates the program fills in for its user's copies.
# The desktop entry names the program by its installed path, known only at install time (the
# package installs under its own prefix).
set(desktop_entry_template ${PROJECT_SOURCE_DIR}/data/kelva.desktop.in)
set(desktop_entry ${PROJECT_BINARY_DIR}/data/kelva.desktop)
install(CODE "
  set(program \"${CMAKE_INSTALL_BINDIR}/kelva\")
  if(NOT IS_ABSOLUTE \"\${program}\")
    set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
  endif()
  if(NOT program MATCHES \"^[A-Za-z0-9/._+-]+\$\")
    message(FATAL_ERROR \"The desktop entry cannot name \${program}: choose an install prefix \"
                        \"of letters, digits and / . _ + - only\")
  endif()
  set(TRY_EXEC \"\${program}\")
  set(EXEC \"\${program}\")
  configure_file(\"${desktop_entry_template}\" \"${desktop_entry}\" @ONLY)
")
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/kelva.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The system's package defines the three types but gives the volumes no globs: the user's own
# package (written at the program's first start and by each split) adds them, and `kelva
# --uninstall` takes them out of it again. Globs in the system's package would outlive that, as
# the desktop merges the globs of every package of a type.
set(VOLUME_GLOBS "")
configure_file(${PROJECT_SOURCE_DIR}/data/kelva-mime.xml.in ${PROJECT_BINARY_DIR}/data/kelva.xml
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/kelva.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The completion follows kelva-cli's command line; a tree without it installs without it (the
# package test insists on it).
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/kelva-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelva-cli OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/_kelva-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions OPTIONAL)

# --- What software centres list, and the licences and changelog where Debian looks for them.
configure_file(${PROJECT_SOURCE_DIR}/data/kelvane.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/data/${KELVA_COMPONENT_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${KELVA_COMPONENT_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/kelvane)  # the package's name, whatever the project's
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${doc_folder})
install(FILES ${PROJECT_SOURCE_DIR}/data/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)

# gzip -9n: no name and no time stamp in the file, so the same input gives the same bytes.
function(kelva_gzip input output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9n -c ${input} > ${output}
                     DEPENDS ${input} COMMENT "Compressing ${output}")
endfunction()
kelva_gzip(${PROJECT_SOURCE_DIR}/data/changelog.Debian
           ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz)
add_custom_target(kelva_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/data/changelog.Debian.gz DESTINATION ${doc_folder})

# --- Manual pages: kelva-cli's from its own --help by help2man at build time, so it never goes
# stale; kelva's, a window program with no --help, written by hand.
set(man_folder ${PROJECT_BINARY_DIR}/man)
string(TIMESTAMP KELVA_MAN_DATE "%B %Y")  # SOURCE_DATE_EPOCH, when set, for a reproducible page
configure_file(${PROJECT_SOURCE_DIR}/data/kelva.1.in ${man_folder}/kelva.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/kelva-cli.h2m.in ${man_folder}/kelva-cli.h2m @ONLY)
kelva_gzip(${man_folder}/kelva.1 ${man_folder}/kelva.1.gz)
add_custom_target(kelva_man_page ALL DEPENDS ${man_folder}/kelva.1.gz)
install(FILES ${man_folder}/kelva.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

find_program(HELP2MAN help2man)
if(KELVA_SANITIZE OR KELVA_TSAN)
  # A sanitizer build is for the tests, never installed; its program may end in a leak report.
elseif(HELP2MAN)
  # The program runs with settings of its own, so the page never shows the builder's options.
  set(man_home ${man_folder}/home)
  # Each command's own --help becomes a subsection of COMMANDS.
  add_custom_command(
    OUTPUT ${man_folder}/kelva-cli.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_home}
    COMMAND ${CMAKE_COMMAND} -E env HOME=${man_home} XDG_CONFIG_HOME=${man_home}
            XDG_DATA_HOME=${man_home} sh ${PROJECT_SOURCE_DIR}/scripts/man-commands.sh
            $<TARGET_FILE:kelva-cli> ${man_folder}/kelva-cli-commands.h2m
    COMMAND ${CMAKE_COMMAND} -E env HOME=${man_home} XDG_CONFIG_HOME=${man_home}
            XDG_DATA_HOME=${man_home} ${HELP2MAN} --no-info
            "--name=split files into volumes and combine them again"
            --include=${man_folder}/kelva-cli.h2m
            --include=${man_folder}/kelva-cli-commands.h2m --output=${man_folder}/kelva-cli.1
            $<TARGET_FILE:kelva-cli>
    DEPENDS kelva-cli ${man_folder}/kelva-cli.h2m ${PROJECT_SOURCE_DIR}/scripts/man-commands.sh
    COMMENT "Making the manual page of kelva-cli from its --help"
    VERBATIM)
  kelva_gzip(${man_folder}/kelva-cli.1 ${man_folder}/kelva-cli.1.gz)
  add_custom_target(kelva_man_pages ALL DEPENDS ${man_folder}/kelva-cli.1.gz)
  install(FILES ${man_folder}/kelva-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man is missing (scripts/setup.sh installs it): no kelva-cli.1")
endif()
